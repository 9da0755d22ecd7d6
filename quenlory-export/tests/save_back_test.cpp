// Save-back: formats and looks of ImageMagick files, a profile embedded by
// exiftool kept byte for byte, the Trash through GIO, and the old picture
// kept when the new one cannot be put in place.
#include "export/save_back.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "export/export_photo_options.h"
#include "shell_helpers.h"

namespace fs = std::filesystem;
using namespace quenlory;
using namespace quenlory::save_back;
using quenlory::test_shell::run;
using quenlory::test_shell::sha256sum;
using quenlory::test_shell::sq;

namespace {

// GIO reads XDG_DATA_HOME once, at its first use by any test of the
// program: set before main, one Trash for the whole program.
struct TestRoot {
  // The process id keeps test programs that run at the same time apart. A folder left over from an
  // earlier process with the same id is cleared first.
  fs::path dir = fs::temp_directory_path() / ("save-back-" + std::to_string(::getpid()));
  TestRoot() {
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  }
  ~TestRoot() { fs::remove_all(dir); }
} root_before_main;

const fs::path& test_root() { return root_before_main.dir; }

// A folder of its own for each test, emptied at the start and removed at the end, so names such as
// a.png can be used again.
struct Folder {
  fs::path dir;
  explicit Folder(const std::string& tag) : dir(test_root() / tag) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Folder() { fs::remove_all(dir); }
  // Makes a 48 x 32 picture whose format follows the extension of the name. The command's exit
  // status is ignored, so the check that the file exists is what catches a failed run. The path is
  // quoted because names may hold spaces.
  fs::path make(const std::string& name, const std::string& args) const {
    const fs::path p = dir / name;
    // ImageMagick reports the float TIFF's predictor tag as an error but writes the file.
    (void)std::system(("convert -size 48x32 " + args + " " + sq(p) + " 2>/dev/null").c_str());
    EXPECT_TRUE(fs::exists(p)) << name;
    return p;
  }
};

// The engine and the AI runtime that write_back needs, made once per test and used again for each
// picture in it.
struct Worker {
  Engine engine;
  ai::AiRuntime ai;
  static Worker make() {
    auto e = Engine::new_headless();
    EXPECT_TRUE(e) << e.error().text();
    return Worker{std::move(e.value()), ai::AiRuntime::make(test_root() / "models")};
  }
};

// This recipe crops to the left half and leaves the light alone: 48 x 32 becomes 24 x 32. The
// tests tell the new picture from the old by that width of 24.
Recipe brighter() {
  Recipe r;
  r.geometry.crop = {0, 0, 0.5f, 1};
  return r;
}

}  // namespace

TEST(SaveBack, FormatsByExtensionInAnyCase) {
  struct Case {
    const char* path;
    std::optional<ExportFormat> format;
  } cases[] = {
      {"/p/a.JPEG", ExportFormat::Jpeg},
      {"/p/a.jpg", ExportFormat::Jpeg},
      {"/p/a.TIF", ExportFormat::Tiff},
      {"/p/a.tiff", ExportFormat::Tiff},
      {"/p/a.Psd", ExportFormat::Psd},
      {"/p/a.png", ExportFormat::Png},
      {"/p/a.heic", std::nullopt},
      {"/p/a.webp", std::nullopt},
      {"/p/a.dng", std::nullopt},
      {"/p/noext", std::nullopt},
      {"/p/.jpg", std::nullopt},
      {"/p/a.", std::nullopt},
      {"/", std::nullopt},
      {"/p/..", std::nullopt},
  };
  // By the path rules of std::filesystem, ".jpg" is a name without an extension, as is "..", and
  // "a." has just a dot for one; all of them are refused like an unknown format.
  for (const auto& c : cases) EXPECT_EQ(back_format(c.path), c.format) << c.path;
  auto refused = save_back_options("/p/IMG_1.heic");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "This kind of file cannot be saved back. Export it instead.");
  // The new picture gets a hidden name in the photo's own folder, with the full old name kept
  // inside it, so a plain rename can put it in place.
  EXPECT_EQ(back_path("/p/IMG_0042.JPG"), fs::path("/p/.IMG_0042.JPG.quenlory-back"));
}

TEST(SaveBack, LooksOfImageMagickFiles) {
  Folder f("look");
  struct Case {
    std::string name, args;
    ExportFormat format;
    uint8_t bits;
  } cases[] = {
      {"p8.png", "gradient: -depth 8", ExportFormat::Png, 8},
      {"p16.png", "gradient: -depth 16", ExportFormat::Png, 16},
      {"t8.tif", "gradient: -depth 8", ExportFormat::Tiff, 8},
      {"t16.tif", "gradient: -depth 16", ExportFormat::Tiff, 16},
      {"t32.tif", "gradient: -define quantum:format=floating-point -depth 32", ExportFormat::Tiff,
       32},
      {"j.jpg", "gradient:", ExportFormat::Jpeg, 8},
      {"l.psd", "gradient: -depth 8", ExportFormat::Psd, 16},         // no decoder
      {"png-as.tif", "gradient: -depth 16", ExportFormat::Tiff, 16},  // bytes say PNG
  };
  for (const auto& c : cases) {
    // ImageMagick picks the format from the extension, so the PNG with the wrong name is made as
    // x.png and renamed afterwards.
    fs::path p = c.name == "png-as.tif" ? f.make("x.png", c.args) : f.make(c.name, c.args);
    if (c.name == "png-as.tif") {
      fs::rename(p, f.dir / c.name);
      p = f.dir / c.name;
    }
    const FileLook look = file_look(p, c.format);
    EXPECT_EQ(look.bits, c.bits) << c.name;
    EXPECT_TRUE(look.icc.empty()) << c.name;
  }
  // With no file to read, the depth falls back on the format: 8 bits for JPEG and 16 for PNG, so a
  // missing look never costs a PNG its depth. The PSD above gets 16 in the same way, although it
  // was made with 8.
  EXPECT_EQ(file_look(f.dir / "gone.jpg", ExportFormat::Jpeg).bits, 8);
  EXPECT_EQ(file_look(f.dir / "gone.png", ExportFormat::Png).bits, 16);
}

TEST(SaveBack, WritesTheSameFormatAndProfileAndTrashesTheOldFile) {
  Folder f("write");
  const fs::path photo = f.make("IMG 1.jpg", "plasma:red-blue");
  const std::string profile = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
  ASSERT_EQ(
      std::system(
          ("exiftool -q -overwrite_original '-ICC_Profile<=" + profile + "' " + sq(photo)).c_str()),
      0);
  // The sum is taken after the profile is embedded, as that is the file that must end up in the
  // Trash.
  const std::string old_sum = sha256sum(photo);
  auto options = save_back_options(photo);
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options->quality, 95);
  EXPECT_EQ(options->bits, 8);
  Photo record;
  record.creator = "Ana Lind";
  // The creator in the photo's record is to reach the file as its Artist tag, which is read back
  // below.
  const ExportOptions filled = export_opts_ui::for_photo(*options, record);

  Worker w = Worker::make();
  auto done = write_back(w.engine, w.ai, photo, brighter(), filled, BuiltinAssets{});
  ASSERT_TRUE(done) << done.error();
  EXPECT_NE(sha256sum(photo), old_sum);
  // A width of 24 shows that the crop was written into the file. The format string has no line
  // end, so the expected text has none either.
  EXPECT_EQ(run("identify -format '%m %wx%h' " + sq(photo)), "JPEG 24x32");
  run("exiftool -q -b -ICC_Profile " + sq(photo) + " > " + sq((f.dir / "got.icc").string()));
  EXPECT_EQ(sha256sum(f.dir / "got.icc"), sha256sum(profile));
  EXPECT_EQ(run("exiftool -s -s -s -Artist " + sq(photo)), "Ana Lind\n");
  // Neither of the two working names beside the photo may remain after a success.
  EXPECT_FALSE(fs::exists(back_path(photo)));
  EXPECT_FALSE(fs::exists(keep_path(photo)));

  // The Trash lies under the XDG_DATA_HOME set before main. It holds the file under files and a
  // matching .trashinfo under info, where the path is percent-encoded, so the space reads %20.
  const fs::path trash = test_root() / "data" / "Trash";
  EXPECT_EQ(sha256sum(trash / "files" / "IMG 1.jpg"), old_sum);
  const std::string info = test_shell::read_file(trash / "info" / "IMG 1.jpg.trashinfo");
  EXPECT_NE(info.find("Path="), std::string::npos) << info;
  EXPECT_NE(info.find("IMG%201.jpg"), std::string::npos) << info;
}

TEST(SaveBack, SixteenBitPngStaysSixteenBit) {
  Folder f("png16");
  const fs::path photo = f.make("deep.png", "gradient:red-blue -depth 16");
  auto options = save_back_options(photo);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->bits, 16);
  Worker w = Worker::make();
  // The recipe is empty, so the picture is written again without changes and the depth is the
  // point of interest.
  ASSERT_TRUE(write_back(w.engine, w.ai, photo, Recipe{}, *options, BuiltinAssets{}));
  EXPECT_EQ(run("identify -format '%m %z' " + sq(photo)), "PNG 16");
}

TEST(SaveBack, FailuresKeepTheOldPicture) {
  Folder f("fail");
  Worker w = Worker::make();
  // Builds a file operation that does nothing and returns the given error. The text is captured by
  // value, so it outlives this call when the operation runs later.
  auto fail = [](std::string text) {
    return
        [text](const fs::path&, const fs::path&) -> Result<void, std::string> { return err(text); };
  };
  // A failed rename alone is no failure, because a copy takes its place. When the copy fails too,
  // its reason is the one reported, not the rename's. When the Trash fails, the save stops with
  // the old picture untouched.
  struct Case {
    const char* name;
    bool rename_fails, copy_fails, trash_fails;
    std::optional<std::string> error;
  } cases[] = {
      {"copy-saves.png", true, false, false, std::nullopt},
      {"both-fail.png", true, true, false, "The photo was not saved back: Disk quota exceeded"},
      {"no-trash.png", false, false, true,
       "The old file could not be moved to the trash, so nothing was changed."},
  };
  for (const auto& c : cases) {
    const fs::path photo = f.make(c.name, "plasma:");
    const std::string old_sum = sha256sum(photo);
    // Starts from the real operations and replaces just those that the case wants to fail.
    FileOps ops = FileOps::system();
    if (c.rename_fails) ops.rename = fail("Invalid cross-device link");
    if (c.copy_fails) {
      ops.copy = [](const fs::path& from, const fs::path& to) -> Result<void, std::string> {
        // The temporary stream is closed at the end of this statement, so the cut file is on disk
        // before the error is returned. The save has to undo it for the sum below to match.
        std::ofstream(to) << "half";  // a cut copy left behind
        (void)from;
        return err(std::string("Disk quota exceeded"));
      };
    }
    if (c.trash_fails)
      ops.trash = [](const fs::path&) -> Result<void, std::string> { return err("no Trash"); };
    auto options = save_back_options(photo);
    ASSERT_TRUE(options);
    auto done = write_back(w.engine, w.ai, photo, brighter(), *options, BuiltinAssets{}, ops);
    if (c.error) {
      ASSERT_FALSE(done) << c.name;
      EXPECT_EQ(done.error(), *c.error);
      EXPECT_EQ(sha256sum(photo), old_sum) << c.name;
    } else {
      ASSERT_TRUE(done) << done.error();
      EXPECT_EQ(run("identify -format '%w' " + sq(photo)), "24");
    }
    // The working names must be gone after success and failure alike, or a hidden copy would stay
    // beside the photo.
    EXPECT_FALSE(fs::exists(back_path(photo))) << c.name;
    EXPECT_FALSE(fs::exists(keep_path(photo))) << c.name;
  }
  // A planted name for the new picture is never followed.
  const fs::path photo = f.make("planted.png", "plasma:");
  // The link points at a file that does not exist, so writing through it would create "elsewhere";
  // the last check shows that this did not happen.
  fs::create_symlink(f.dir / "elsewhere", back_path(photo));
  auto options = save_back_options(photo);
  auto done = write_back(w.engine, w.ai, photo, brighter(), *options, BuiltinAssets{});
  ASSERT_FALSE(done);
  // rfind with position 0 tests for a prefix. Just the fixed start is compared, because the reason
  // after it comes from the failed operation.
  EXPECT_EQ(done.error().rfind("The photo was not saved back: ", 0), 0u) << done.error();
  EXPECT_FALSE(fs::exists(f.dir / "elsewhere"));
}

TEST(SaveBack, HandOverFindsLibraryAndTrashedPhotosByPath) {
  Folder f("hand");
  const fs::path a = f.make("a.png", "plasma:"), b = f.make("b.png", "plasma:");
  const fs::path other = f.make("other.png", "plasma:");
  auto cat = Catalog::open(f.dir / "cat.qcat");
  ASSERT_TRUE(cat);
  // The ids come back in the order of the list, so added[0] is b.png and added[1] is other.png.
  auto first = cat->import_files({b, other});
  ASSERT_TRUE(first);
  // The flag is set straight in the database, so b.png counts as trashed while its file stays on
  // disk.
  ASSERT_EQ(std::system(("sqlite3 " + sq((f.dir / "cat.qcat").string()) +
                         " 'UPDATE photo SET trashed = 1 WHERE id = " +
                         std::to_string(first->added[0]) + "'")
                            .c_str()),
            0);
  // a.png is new; b.png is in the trash; the path's doubled separator does not matter.
  auto found = hand_over(*cat, {a, f.dir.string() + "//b.png", f.dir / "notes.txt"});
  ASSERT_TRUE(found) << found.error();
  // Three paths give two ids: a.png is imported on the way and b.png is found in the trash, while
  // notes.txt, which is no picture and was never created, is left out without an error.
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ(found->back(), first->added[0]);  // the trash is searched after the library
  for (int64_t id : *found) EXPECT_TRUE(is_handed(id));
  EXPECT_FALSE(is_handed(first->added[1]));
  EXPECT_TRUE(same_path("/p/q/", "/p//q"));
  EXPECT_FALSE(same_path("/p/q", "/p/r"));
}

TEST(SaveBack, TheWorkerDeliversItsOutcome) {
  Folder f("worker");
  SaveBackWork work;
  work.path = f.make("w.png", "plasma:");
  work.options = *save_back_options(work.path);
  work.photo = 5;
  work.models_dir = test_root() / "models";
  // The run is claimed before the work starts, as a caller would do it. The work itself delivers
  // the outcome and ends the run.
  ASSERT_TRUE(begin_saving());
  run_save_back(work);
  // Just the path changes for the second run, so the missing file is what makes it fail.
  work.path = f.dir / "gone.png";
  run_save_back(work);
  // Taking the outcomes empties the store and also tells whether a save is still running. Both are
  // here, oldest first: the photo's id for the success and a text for the failure.
  auto [outcomes, still] = take_outcomes();
  EXPECT_FALSE(still);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(std::get<int64_t>(outcomes[0].value), 5);
  EXPECT_EQ(std::get<std::string>(outcomes[1].value),
            "The original file is missing. It may have been moved or deleted.");
}

TEST(SaveBack, TheRecordOfTheRunAndTheRecipeReset) {
  // The handed ids and the saving state are shared by the whole program, so this test must not
  // find a run left open by another one.
  mark_handed({7, 9});
  EXPECT_TRUE(is_handed(7));
  EXPECT_FALSE(is_handed(8));
  ASSERT_TRUE(begin_saving());
  EXPECT_FALSE(begin_saving());  // one at a time
  // Delivering an outcome ends the run begun above, which is why the flag taken next is false.
  deliver({int64_t{7}});
  auto [outcomes, still] = take_outcomes();
  EXPECT_FALSE(still);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(std::get<int64_t>(outcomes[0].value), 7);
  // An outcome is handed out once; a second call finds nothing.
  EXPECT_TRUE(take_outcomes().first.empty());

  Folder f("recipe");
  const fs::path pic = f.make("a.png", "plasma:");
  auto cat = Catalog::open(f.dir / "cat.qcat");
  ASSERT_TRUE(cat);
  auto added = cat->import_files({pic});
  ASSERT_TRUE(added);
  const int64_t id = added->added.at(0);
  // The photo first gets an edit, so that the reset has something to clear.
  ASSERT_TRUE(cat->set_recipe(id, brighter(), std::string("Crop")));
  ASSERT_TRUE(reset_recipe(*cat, id));
  // Read straight from the database, in two rows: the newest history label, then the edited flag.
  // The reset adds a history step of its own and sets the flag to 0.
  EXPECT_EQ(run("sqlite3 " + sq((f.dir / "cat.qcat").string()) +
                " \"SELECT label FROM history WHERE photo = " + std::to_string(id) +
                " ORDER BY id DESC LIMIT 1; SELECT edited FROM photo WHERE id = " +
                std::to_string(id) + "\""),
            "Saved back to the file\n0\n");
}
