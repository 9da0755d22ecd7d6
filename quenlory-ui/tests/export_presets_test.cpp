// Export presets: the built-ins, saving and removing by name, the file's
// text as Python's json module writes it, and unreadable files kept aside.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "shell_helpers.h"
#include "ui/dialogs/presets/export_presets.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using test_shell::read_file;

// Tests the presets file, a JSON list kept next to the catalog. Each test starts with an empty
// folder, and within a test the steps build on the file the earlier ones left. Saving and removing
// go by name and rewrite the list, and load() reads it back for comparison. The other tests cover
// the row of pills made from built-in and saved presets, a file that cannot be read, and which
// JSON the reader takes.
class ExportPresets : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("quenlory-export-presets-" + std::to_string(getpid()));
    // Clears what an earlier run with the same process id may have left.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The catalog need not exist: just its folder is used.
    path = export_presets::file_path(dir / "catalog.sqlite");
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir, path;
};

// Fills the options, the optional ones too, so that one lost on the way to the file and back would
// make the comparison fail.
ExportOptions every_field() {
  ExportOptions o;
  o.format = ExportFormat::Webp;
  o.bits = 16;
  o.quality = 77;
  o.space = ExportSpace::Rec2020;
  o.max_edge = 4000;
  o.watermark = true;
  o.keep_metadata = false;
  o.copyright_only = true;
  o.sharpen_for_screen = true;
  o.name_template = "{name}-“web”";
  // Quotes, a backslash and letters beyond ASCII, to try the escaping.
  o.watermark_text = "© Ana \"A\" \\ Ñ";
  o.watermark_pos = 3;
  o.watermark_size = 40;
  o.watermark_opacity = 75;
  o.border = ExportBorder{2.5f, {10, 20, 30}, std::pair<uint32_t, uint32_t>(4, 5)};
  o.ai_enlarge = 2;
  o.hdr_gain_map = true;
  return o;
}

TEST_F(ExportPresets, BuiltinsAreFixed) {
  const auto a = export_presets::builtin();
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a, export_presets::builtin());
  EXPECT_EQ(a[0].name, "Web");
  EXPECT_EQ(a[0].opts.max_edge, 2048u);
  EXPECT_EQ(a[2].opts.border->aspect, (std::pair<uint32_t, uint32_t>(4, 5)));
  EXPECT_EQ(a[3].opts.format, ExportFormat::Tiff);
  EXPECT_EQ(a[3].opts.bits, 16);
  EXPECT_EQ(path, dir / "export-presets.json");
}

TEST_F(ExportPresets, SavesReplacesAndRemovesByName) {
  EXPECT_TRUE(export_presets::load(path).empty());
  // A name of blanks saves nothing and gives no message, and no file is made.
  EXPECT_EQ(export_presets::save_from_field(path, "   ", every_field()), std::nullopt);
  EXPECT_FALSE(fs::exists(path));
  // The blanks around the name are trimmed.
  EXPECT_EQ(export_presets::save_from_field(path, "  Mine  ", every_field()),
            "Saved export preset Mine");
  ASSERT_TRUE(export_presets::save(path, "Web", export_presets::builtin()[0].opts));
  ExportOptions changed = every_field();
  changed.quality = 10;
  // Saving under a used name drops the old preset and puts the new one last: Mine, Web becomes
  // Web, Mine.
  auto saved = export_presets::save(path, "Mine", changed);
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_EQ(saved->presets.size(), 2u);
  EXPECT_EQ(saved->presets[0].name, "Web");
  EXPECT_EQ(saved->presets[1].name, "Mine");
  EXPECT_EQ(export_presets::load(path), saved->presets);
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));

  // Every field comes back, and the text is what Python writes for it.
  ASSERT_TRUE(export_presets::save(path, "Mine", every_field()));
  EXPECT_EQ(export_presets::load(path).back().opts, every_field());
  // Python reads the file and writes it again with its own key order kept, so equal text means
  // that spacing, escapes and numbers agree byte for byte.
  const std::string redump = test_shell::run(
      "/usr/bin/python3 -c 'import json,sys; "
      "sys.stdout.write(json.dumps(json.load(open(sys.argv[1], encoding=\"utf-8\")), indent=2, "
      "ensure_ascii=False))' " +
      test_shell::sq(path.string()));
  EXPECT_EQ(redump, read_file(path));
  // The numbers sit five levels deep, at two spaces a level.
  EXPECT_NE(read_file(path).find("\"aspect\": [\n          4,\n          5\n        ]"),
            std::string::npos);

  ASSERT_TRUE(export_presets::remove(path, "Mine"));
  EXPECT_EQ(export_presets::load(path).size(), 1u);
  ASSERT_TRUE(export_presets::remove(path, "Web"));
  // Removing the last preset leaves an empty list, not a missing file.
  EXPECT_EQ(read_file(path), "[]");

  // A failed save reports the system's text.
  std::ofstream(dir / "plain") << "x";
  // "plain" is a file and not a folder, so nothing can be written below it.
  const auto failed =
      export_presets::save_from_field(dir / "plain" / "export-presets.json", "A", every_field());
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->starts_with("Could not save the preset: ")) << *failed;
}

TEST_F(ExportPresets, PillsAndTheirDeleteButtons) {
  const ExportPreset web = export_presets::builtin()[0];
  // The same name as the built-in but other options, so the two must not be taken for one preset.
  ExportOptions other = web.opts;
  other.watermark_text = "x";
  ASSERT_TRUE(export_presets::save(path, "Web", other));
  auto saved = export_presets::load(path);
  auto pills = export_presets::pills(saved);
  // Four built-ins first, then the saved one at index 4.
  ASSERT_EQ(pills.size(), 5u);
  EXPECT_FALSE(export_presets::shows_delete(saved, pills[0]));
  EXPECT_TRUE(export_presets::shows_delete(saved, pills[4]));
  // The built-in's name with the built-in's options: both pills get one.
  ASSERT_TRUE(export_presets::save(path, "Web", web.opts));
  saved = export_presets::load(path);
  pills = export_presets::pills(saved);
  // A pill gets the button when name and options both equal a saved preset's, so here the
  // built-in's pill matches as well.
  EXPECT_TRUE(export_presets::shows_delete(saved, pills[0]));
  EXPECT_TRUE(export_presets::shows_delete(saved, pills[4]));
  // Selected exactly when every option is equal, name template included.
  ExportOptions current = web.opts;
  EXPECT_EQ(current, pills[0].opts);
  current.name_template = "{name}-1";
  EXPECT_NE(current, pills[0].opts);
}

TEST_F(ExportPresets, UnreadableFileIsKeptAside) {
  // The format's spelling is not one the reader takes, and one bad value makes the whole file
  // unreadable.
  std::ofstream(path) << R"([{"name": "Old", "opts": {"format": "jpeg"}}])";
  const std::string before = read_file(path);
  EXPECT_TRUE(export_presets::load(path).empty());
  // load() left the file where it was; saving moves it aside before writing a new list with just
  // this preset.
  EXPECT_EQ(export_presets::save_from_field(path, "New", ExportOptions{}),
            "Saved export preset New. The old export presets file could not be read; it was "
            "kept as " +
                path.string() + ".unreadable");
  EXPECT_EQ(read_file(path.string() + ".unreadable"), before);
  EXPECT_EQ(export_presets::load(path).size(), 1u);

  std::ofstream(path) << "[";
  auto removed = export_presets::remove(path, "New");
  ASSERT_TRUE(removed);
  // The first kept file still has the plain suffix, so this one is numbered and the older one is
  // not overwritten.
  EXPECT_EQ(*removed, fs::path(path.string() + ".unreadable-2"));
  EXPECT_EQ(read_file(path.string() + ".unreadable"), before);
}

TEST_F(ExportPresets, ReadsOptionsByTheirRules) {
  // Absent options take their defaults and unknown keys are skipped. Repeated keys, a number out
  // of range, a colour without three parts, a missing name, text after the list and a top level
  // that is no list are refused.
  const std::pair<const char*, bool> cases[] = {
      {R"([{"name": "A", "opts": {}}])", true},
      {R"([{"name": "A", "opts": {"format": "jpeg"}}])", false},
      {R"([{"name": "A", "opts": {"format": {"Png": null}}}])", true},
      {R"([{"name": "A", "opts": {"other": [1, {"x": 2}]}, "more": 1}])", true},
      {R"([{"name": "A", "opts": {"quality": 80, "quality": 80}}])", false},
      {R"([{"name": "A", "opts": {"max_edge": null}}])", true},
      {R"([{"name": "A", "opts": {"border": {"width": 3, "color": [1, 2, 3]}}}])", true},
      {R"([{"name": "A", "opts": {"border": {"width": 3, "color": [1, 2]}}}])", false},
      {R"([{"name": "A", "opts": {"quality": 256}}])", false},
      {R"([{"opts": {}}])", false},
      {R"([{"name": "A", "opts": {}}] [])", false},
      {R"({"name": "A", "opts": {}})", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(export_presets::read(text).ok(), ok) << text;
  auto png = export_presets::read(R"([{"name": "A", "opts": {"format": {"Png": null}}}])");
  EXPECT_EQ((*png)[0].opts.format, ExportFormat::Png);
  auto empty = export_presets::read(R"([{"name": "A", "opts": {}}])");
  EXPECT_EQ((*empty)[0].opts, ExportOptions::defaults());
  EXPECT_EQ(json_write::export_presets({}), "[]");
}

}  // namespace
}  // namespace quenlory
