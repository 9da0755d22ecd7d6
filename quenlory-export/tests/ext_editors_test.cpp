// External editors: the settings file and its reader, discovery in entry
// folders and on PATH, the copy stacked with its source, the launch with the
// copy as one argument, and the watch for saves.
#include "export/ext_editors.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "shell_helpers.h"

namespace fs = std::filesystem;
using namespace quenlory;
using namespace quenlory::ext_editors;
using quenlory::test_shell::read_file;
using quenlory::test_shell::run;
using quenlory::test_shell::sq;

namespace {

// A scratch directory that lives as long as the object. The destructor deletes the whole tree, so
// a copy of the object would take the directory away from the first one.
struct Folder {
  fs::path dir;
  explicit Folder(const std::string& tag)
      : dir(fs::temp_directory_path() / ("editors-" + tag + "-" + std::to_string(::getpid()))) {
    // A process id can come round again, so leftovers of a run that died are cleared before the
    // tests count or name files here.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Folder() { fs::remove_all(dir); }
  void write(const fs::path& rel, const std::string& text, bool exec = false) const {
    // Parent folders are made on the way, so callers can name nested files directly.
    fs::create_directories((dir / rel).parent_path());
    std::ofstream(dir / rel) << text;
    // The execute bit is what separates a program from a plain file in the PATH search, so it is
    // set only on request.
    if (exec) fs::permissions(dir / rel, fs::perms::owner_all);
  }
};

// Extra lines go in after Exec and must bring their own line ends.
std::string entry(const std::string& name, const std::string& exec, const std::string& more = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + more;
}

// Only name and path are given; bits, space and format stay at their defaults, which the tests
// below pin as 16, AdobeRgb and Tiff.
Editor gimp() { return Editor{"GIMP", "/usr/share/applications/gimp.desktop"}; }

}  // namespace

TEST(ExtEditors, ListFileTextAndReader) {
  Editor psd{"Krita", "/usr/bin/krita", 8, ExportSpace::Srgb, ExportFormat::Psd};
  EXPECT_EQ(editors_to_json({}), "[]");
  // The exact text fixes the key order, the two-space indent and the missing final newline.
  EXPECT_EQ(
      editors_to_json({gimp()}),
      "[\n  {\n    \"name\": \"GIMP\",\n    \"path\": \"/usr/share/applications/gimp.desktop\",\n"
      "    \"bits\": 16,\n    \"space\": \"AdobeRgb\",\n    \"format\": \"Tiff\"\n  }\n]");
  // One editor with the defaults and one with other values, so a field the reader dropped and
  // refilled with a default would show.
  EXPECT_EQ(editors_from_json(editors_to_json({gimp(), psd})), (std::vector<Editor>{gimp(), psd}));
  // A missing count means the whole text is refused. An entry may be an object or a positional
  // list, a space may be a word or an object with a null value, and unknown keys are skipped. Bits
  // are required and limited in range, the space's spelling is case-sensitive, and only blanks may
  // follow the list.
  struct Case {
    const char* text;
    std::optional<size_t> count;
  } cases[] = {
      {R"([{"path":"/a","name":"A","space":"Srgb","bits":8}])", 1},  // no format: Tiff
      {R"([{"name":"A","path":"/a","bits":8,"space":{"ProPhoto":null},"x":1}])", 1},
      {R"([["A","/a",16,"Rec2020","Png"],["B","/b",8,"Srgb"]])", 2},
      {R"([{"name":"A","path":"/a","space":"Srgb"}])", std::nullopt},  // no bits
      {R"([{"name":"A","path":"/a","bits":300,"space":"Srgb"}])", std::nullopt},
      {R"([{"name":"A","path":"/a","bits":8,"space":"sRGB"}])", std::nullopt},
      {R"([] x)", std::nullopt},
      {R"({"name":"A"})", std::nullopt},
      {" [ ] \n", 0},
  };
  for (const auto& c : cases) {
    auto list = editors_from_json(c.text);
    // Kept as an optional so that a refused text and a valid empty list, which counts 0, do not
    // look alike.
    EXPECT_EQ(list ? std::optional<size_t>(list->size()) : std::nullopt, c.count) << c.text;
  }
  // The count alone would not show which format was filled in.
  EXPECT_EQ(editors_from_json(cases[0].text)->at(0).format, ExportFormat::Tiff);
}

TEST(ExtEditors, SettingsFileFilledOnlyWhenMissingAndSetAsideBeforeReplacing) {
  Folder f("settings");
  // The settings lie beside the catalog under a fixed name, so catalogs in one folder share them.
  const fs::path file = settings_path(f.dir / "cat.qcat");
  EXPECT_EQ(file, f.dir / "external-editors.json");
  int finds = 0;
  // Counts its calls, to tell a list that was read back from one that was searched for again.
  auto find = [&] {
    ++finds;
    return std::vector<Editor>{gimp()};
  };
  EXPECT_EQ(load_editors(file, find), std::vector<Editor>{gimp()});  // missing: filled
  EXPECT_EQ(read_file(file), editors_to_json({gimp()}));
  EXPECT_EQ(load_editors(file, find), std::vector<Editor>{gimp()});  // read back, not searched
  EXPECT_EQ(finds, 1);

  f.write("external-editors.json", "[{\"name\":\"A\"}]");
  // Text that cannot be read is not taken for a missing file: a search would have returned GIMP,
  // and writing its result would have destroyed what the user typed.
  EXPECT_TRUE(load_editors(file, find).empty());  // invalid: empty and untouched
  EXPECT_EQ(read_file(file), "[{\"name\":\"A\"}]");
  save_editors(file, {gimp()});  // the next change keeps the old text aside
  EXPECT_EQ(read_file(f.dir / "external-editors.json.unreadable"), "[{\"name\":\"A\"}]");
  EXPECT_EQ(read_file(file), editors_to_json({gimp()}));

  f.write("external-editors.json", "{broken");
  save_editors(file, {});
  // The name for old text is numbered from -2 on when it is taken, so the text set aside first
  // survives a second replacement.
  EXPECT_EQ(read_file(f.dir / "external-editors.json.unreadable"), "[{\"name\":\"A\"}]");
  EXPECT_EQ(read_file(f.dir / "external-editors.json.unreadable-2"), "{broken");
  EXPECT_EQ(read_file(file), "[]");

  fs::remove(file);
  // A directory in the file's place is handled unlike bad text: loading moves it aside, under the
  // next free number, and fills the file from a search.
  fs::create_directories(file);  // cannot be read as a file
  EXPECT_EQ(load_editors(file, find), std::vector<Editor>{gimp()});
  EXPECT_TRUE(fs::is_directory(f.dir / "external-editors.json.unreadable-3"));
  EXPECT_EQ(read_file(file), editors_to_json({gimp()}));
  // Neither the loads nor the saves leave a temporary file behind.
  for (const auto& e : fs::directory_iterator(f.dir))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST(ExtEditors, DiscoveryInEntriesThenOnPath) {
  struct Name {
    const char* name;
    std::optional<std::string> editor;
  } names[] = {
      {"Affinity.app", "Affinity"},
      {"Affinity Photo 2.app", "Affinity Photo"},
      {"AffinityDesigner", std::nullopt},
      {"krita", "Krita"},
      {"Krita.app", "Krita"},
      {"gimp-2.10", "GIMP"},
      {"Adobe Photoshop 2025", "Photoshop"},
      {"inkscape", std::nullopt},
  };
  // Version numbers and the .app ending do not matter, and neither does the case of the name. A
  // known name run together with another word, as in AffinityDesigner, is no match.
  for (const auto& n : names) EXPECT_EQ(known_editor(n.name), n.editor) << n.name;

  Folder f("find");
  // Reported as GIMP below, although the entry gives itself a longer name and its command carries
  // a version.
  f.write("home/applications/gimp.desktop",
          entry("GNU Image Manipulation Program", "gimp-2.10 %U"));
  // A hidden entry yields no editor and does not block the file of the same name in the next
  // folder, which is where Krita is found.
  f.write("home/applications/org.kde.krita.desktop", entry("Krita", "krita %F", "Hidden=true\n"));
  f.write("home/applications/viewer.desktop", entry("Image Viewer", "eog %U"));
  f.write("share/applications/org.kde.krita.desktop", entry("Krita", "krita %F"));
  f.write("share/applications/gimp.desktop", entry("GIMP", "gimp %U"));  // shadowed
  f.write("bin/krita", "#!/bin/sh\n", true);
  f.write("bin/gimp", "#!/bin/sh\n", true);
  f.write("bin2/Affinity", "not executable");
  const auto found = find_editors({f.dir / "home/applications", f.dir / "share/applications"},
                                  {f.dir / "bin", f.dir / "bin2", f.dir / "missing"});
  // Two and not four: the programs in bin add no second GIMP or Krita once an entry has been
  // found. The file without the execute bit and the missing folder add nothing and raise no error.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "GIMP");
  EXPECT_EQ(found[0].path, (f.dir / "home/applications/gimp.desktop").string());
  EXPECT_EQ(found[1].name, "Krita");
  EXPECT_EQ(found[1].path, (f.dir / "share/applications/org.kde.krita.desktop").string());
  EXPECT_EQ(found[1].bits, 16);
  EXPECT_EQ(found[1].space, ExportSpace::AdobeRgb);

  // Without entry folders the programs themselves are the result, and the path is the
  // executable's.
  const auto from_path = find_editors({}, {f.dir / "bin"});
  ASSERT_EQ(from_path.size(), 2u);
  EXPECT_EQ(from_path[0].path, (f.dir / "bin/gimp").string());
  // The name comes from the file name without its ending, with a fixed word when the path has
  // none.
  EXPECT_EQ(editor_for("/opt/My Paint.desktop").name, "My Paint");
  EXPECT_EQ(editor_for("/opt/").name, "Editor");
}

TEST(ExtEditors, CopyIsStackedAndGoesToTheEditorAsOneArgument) {
  Folder f("copy");
  // If a shell ever read this name unquoted, it would run touch and leave a file x. The checks at
  // the end of the test look for that file.
  const std::string odd = "it's \"a\";$(touch x)";
  const fs::path photo = f.dir / (odd + ".png");
  ASSERT_EQ(std::system(("convert -size 40x30 plasma: " + sq(photo.string())).c_str()), 0);
  auto cat = Catalog::open(f.dir / "cat.qcat");
  ASSERT_TRUE(cat);
  auto report = cat->import_files({photo});
  ASSERT_TRUE(report);
  const int64_t p = report->added.at(0);

  // Asking for a name also claims it on disk, which is why the second request moves on to -2.
  auto first = edit_copy_path(photo, "tif"), second = edit_copy_path(photo, "tif");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->filename(), odd + "-Edit.tif");
  EXPECT_EQ(second->filename(), odd + "-Edit-2.tif");  // asked before the first is written
  // Nothing will be rendered under the second name, so its claim is taken back by hand.
  fs::remove(*second);

  // The entry file does not exist yet. Making the copy needs only the editor's settings; the file
  // is written further down, before the launch.
  Editor editor{"Recorder", (f.dir / "apps" / "recorder.desktop").string()};
  auto engine = Engine::new_headless();
  ASSERT_TRUE(engine);
  const auto ai = ai::AiRuntime::make(f.dir / "models");
  auto made =
      make_copy(engine.value(), ai, photo, Recipe{}, copy_options(editor), *first, BuiltinAssets{});
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(run("identify -format '%m %z' " + sq(first->string())), "TIFF 16");

  // Two levels of result: the outer one fails on an error, the inner one is empty when the file is
  // already in the catalog and otherwise holds the new id.
  auto q = add_copy(*cat, *first, p, std::nullopt);
  ASSERT_TRUE(q && q->has_value());
  // Read straight from the database: with ids 1 and 2 the rows are 1|1 and 2|1, both stacked under
  // the source photo's id.
  EXPECT_EQ(run("sqlite3 " + sq((f.dir / "cat.qcat").string()) +
                " 'SELECT id, stack FROM photo ORDER BY id'"),
            std::to_string(p) + "|" + std::to_string(p) + "\n" + std::to_string(**q) + "|" +
                std::to_string(p) + "\n");
  auto again = add_copy(*cat, *first, p, std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->has_value());  // already in the catalog: no new stack member

  // A failed render leaves no claimed name behind.
  auto third = edit_copy_path(photo, "tif");
  ASSERT_TRUE(third);
  EXPECT_FALSE(make_copy(engine.value(), ai, f.dir / "gone.png", Recipe{}, copy_options(editor),
                         *third, BuiltinAssets{}));
  // The name was claimed before the render, so the failing call has to remove the file itself.
  EXPECT_FALSE(fs::exists(*third));

  const fs::path record = f.dir / "args";
  // The script writes the argument count and the arguments to a side file and renames it, so the
  // wait below cannot read a half-written record. A path split at its space would give a count of
  // 2.
  f.write("apps/record.sh",
          "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > " + sq(record.string() + ".tmp") + "\nmv " +
              sq(record.string() + ".tmp") + " " + sq(record.string()) + "\n",
          true);
  f.write("apps/recorder.desktop", entry("Recorder", (f.dir / "apps/record.sh").string() + " %f"));
  // Started once through the desktop entry, where %f stands for the file, and once as a bare
  // program.
  for (const Editor& e : {editor, Editor{"Script", (f.dir / "apps/record.sh").string()}}) {
    // The record of the previous round would end the wait at once.
    fs::remove(record);
    auto started = launch(e, *first);
    ASSERT_TRUE(started) << e.path << ": " << started.error();
    // The launch does not wait for the program, so the record is polled for, 200 times 25 ms or 5
    // seconds at most.
    for (int i = 0; i < 200 && !fs::exists(record); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(read_file(record), "1\n" + first->string() + "\n") << e.path;
  }
  EXPECT_FALSE(fs::exists(f.dir / "x"));
  EXPECT_FALSE(fs::exists(f.dir / "apps" / "x"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
  EXPECT_FALSE(launch(Editor{"Gone", (f.dir / "nothing").string()}, *first));
}

TEST(ExtEditors, ASaveCountsOnceTheFileIsQuiet) {
  Folder f("watch");
  const fs::path copy = f.dir / "IMG_1-Edit.tif";
  ASSERT_EQ(std::system(("convert -size 8x8 xc:red " + sq(copy.string())).c_str()), 0);
  // The second watch has no stamp and no file; its id 7 must not turn up in any result.
  std::vector<Watch> watches{{copy, modified_at(copy), 42}, {f.dir / "gone.tif", std::nullopt, 7}};
  const auto now = std::chrono::system_clock::now;
  // Quiet for long enough but unchanged: age alone does not make a save.
  EXPECT_TRUE(changed_copies(watches, now() + std::chrono::seconds(5)).empty());
  // Gives the second write a modification time that differs from the first.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(std::system(("convert -size 8x8 xc:blue " + sq(copy.string())).c_str()), 0);
  const auto saved = modified_at(copy);
  ASSERT_TRUE(saved);
  // The time is an argument of changed_copies, so the file's own stamp is turned into a clock
  // value and the checks can sit at exact distances from it without waiting.
  const auto saved_at = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(saved->sec) + std::chrono::nanoseconds(saved->nsec)));
  // Half a second after the write is too soon and a full second is enough, so an editor still
  // writing is not taken for finished.
  EXPECT_TRUE(changed_copies(watches, saved_at + std::chrono::milliseconds(500)).empty());
  EXPECT_EQ(changed_copies(watches, saved_at + std::chrono::milliseconds(1000)),
            std::vector<int64_t>{42});
  // The call that reported the save also noted the new stamp, so the same save is not reported
  // twice.
  EXPECT_TRUE(changed_copies(watches, saved_at + std::chrono::seconds(3)).empty());
}

TEST(ExtEditors, TheRecordLoadsOncePerCatalogAndKeepsOutcomes) {
  Folder f("record");
  const fs::path file = settings_path(f.dir / "cat.qcat");
  f.write("external-editors.json", editors_to_json({gimp()}));
  EXPECT_EQ(editors_for(file), std::vector<Editor>{gimp()});
  f.write("external-editors.json", "[]");
  EXPECT_EQ(editors_for(file), std::vector<Editor>{gimp()});  // loaded once per path
  EXPECT_EQ(editor_names(), std::vector<std::string>{"GIMP"});
  // Neither editor_names nor set_editors takes a path: both work on the list loaded above, which
  // the process keeps between calls.
  set_editors({});
  EXPECT_TRUE(editor_names().empty());
  EXPECT_EQ(read_file(file), "[]");

  // Claiming a name needs only the folder, not the source photo, so the missing original comes up
  // later, in run_copy.
  auto copy = edit_copy_path(f.dir / "gone.png", "tif");
  ASSERT_TRUE(copy);
  CopyWork work;
  work.source = f.dir / "gone.png";
  work.copy = *copy;
  work.models_dir = f.dir / "models";
  work.photo = 3;
  work.editor = 1;
  // Returns nothing; the outcome waits in a shared list until take_copies hands it over and
  // empties it, as the last check shows.
  run_copy(work);
  const auto outcomes = take_copies();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].error,
            std::optional<std::string>(
                "The original file is missing. It may have been moved or deleted."));
  EXPECT_EQ(outcomes[0].editor, 1u);
  EXPECT_FALSE(fs::exists(*copy));
  EXPECT_TRUE(take_copies().empty());
}

TEST(ExtEditors, CopyWorkChecksTheEditorAndTheRecipe) {
  Folder f("work");
  const fs::path photo = f.dir / "IMG_1.png";
  ASSERT_EQ(std::system(("convert -size 40x30 plasma: " + sq(photo.string())).c_str()), 0);
  auto cat = Catalog::open(f.dir / "cat.qcat");
  ASSERT_TRUE(cat);
  auto added = cat->import_files({photo});
  ASSERT_TRUE(added);
  auto rows = cat->photos_by_ids(added->added);
  ASSERT_TRUE(rows);
  const Photo& record = rows->at(0);
  f.write("bin/krita", "#!/bin/sh\n", true);
  const Editor krita{"Krita", (f.dir / "bin/krita").string()};

  // The editor is checked before a name is claimed: the next call still gets IMG_1-Edit.tif and
  // not -2.
  auto gone = copy_work(*cat, record, nullptr, Editor{"GIMP", "/nowhere/gimp"}, 0, {}, {});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "GIMP was not found. Choose it again in Settings, External editors.");

  auto work = copy_work(*cat, record, nullptr, krita, 1, f.dir / "models", {});
  ASSERT_TRUE(work) << work.error();
  EXPECT_EQ(work->copy, f.dir / "IMG_1-Edit.tif");
  EXPECT_TRUE(fs::exists(work->copy));  // claimed
  EXPECT_EQ(work->options.bits, 16);
  EXPECT_EQ(work->options.space, ExportSpace::AdobeRgb);
  EXPECT_EQ(work->editor, 1u);

  // The photo row is already in hand, so only the reading of its recipe fails.
  ASSERT_EQ(std::system(
                ("sqlite3 " + sq((f.dir / "cat.qcat").string()) + " 'DROP TABLE recipe'").c_str()),
            0);
  auto broken = copy_work(*cat, record, nullptr, krita, 1, f.dir / "models", {});
  ASSERT_FALSE(broken);
  // rfind from position 0 is a test for the start; the rest of the message is the catalog's own
  // text.
  EXPECT_EQ(broken.error().rfind("The file for the editor was not made: ", 0), 0u);
  // The first copy still holds its name, so a claim left by the failed call would be called -2.
  EXPECT_FALSE(fs::exists(f.dir / "IMG_1-Edit-2.tif"));
}
