// Headless pictures of the compare, duplicates and people screens, the
// library footer and the backups section, driven frame by frame until their
// workers have answered.
#include <gtest/gtest.h>

#include <cstdlib>

#include "photo_fixtures.h"
#include "png_picture.h"
#include "shot_pixels.h"
#include "ui/headless/headless.h"
#include "ui/kit/palette.h"
#include "ui/screens/people/face_scan.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using test_photos::Folder;

using test_png::count;
using test_png::keep;

// Runs the app headless on catalogs of generated pictures and judges the captured PNG by counting
// pixels near known colours. LibraryShots fills a folder and a catalog through a short-lived app,
// then hands out launch options that open that same catalog on a given screen. In each test a
// callback runs during the capture to set up state and to copy out a flag or status, and the value
// left by its last call is what gets checked. The folder object has to live until the picture has
// been read, as the captures are written inside it.
struct LibraryShots {
  Folder folder{"shots"};
  fs::path catalog;
  int64_t red = 0, blue = 0;
  LibraryShots() {
    const fs::path d = folder.dir;
    // The seed is the file's number, so p3 to p50 differ from each other but come out alike on
    // each run.
    EXPECT_TRUE(test_photos::sh("cd " + test_shell::sq(d.string()) +
                                " && seq 3 50 | xargs -P 4 -I{} convert -size 480x320 -seed {} "
                                "plasma:fractal -blur 0x2 p{}.jpg"));
    test_photos::magick(d, "p1.jpg", "-size 480x320 xc:'#c83232'");
    test_photos::magick(d, "p2.jpg", "-size 480x320 xc:'#3264c8'");
    // Two planted duplicates of p7: a byte for byte copy and one at half size, 240x160.
    fs::copy_file(d / "p7.jpg", d / "p7-copy.jpg");
    test_photos::magick(d, "p7-half.jpg", test_shell::sq((d / "p7.jpg").string()) + " -resize 50%");
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(d))
      if (e.path().extension() == ".jpg") files.push_back(e.path());
    // Directory order is unspecified; sorting fixes the order of import. It is by text, so p10.jpg
    // comes before p2.jpg, and the ids below are looked up by name instead of position.
    std::sort(files.begin(), files.end());
    QuenloryApp app = test_photos::app_on(d, files);
    catalog = app.catalog->path;
    for (const Photo& ph : app.photos) {
      if (ph.name == "p1.jpg") red = ph.id;
      if (ph.name == "p2.jpg") blue = ph.id;
    }
  }
  LaunchOptions options(uint8_t view) const {
    LaunchOptions o;
    o.catalog = catalog;
    o.models_dir = folder.dir / "models";
    o.view = view;
    return o;
  }
};

TEST(ScreenShots, CompareShowsBothPicturesAndMarksOne) {
  LibraryShots lib;
  const fs::path out = lib.folder.dir / "compare.png";
  bool previews = false;
  auto r = headless::capture_frames(lib.options(kCompare), out.string(), 1280, 800,
                                    [&](QuenloryApp& app, int frame) {
                                      // The selection is made once, on the first frame, and the
                                      // later frames have time to load both previews.
                                      if (frame == 0) app.selected_ids = {lib.red, lib.blue};
                                      previews = app.compare_textures.size() == 2;
                                    });
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(previews);
  const test_png::Picture s = test_png::read_png(keep(out));
  ASSERT_EQ(s.width, 1280u);
  // A source picture has 480 x 320 = 153600 pixels, so the bound asks for a large view of each: a
  // 300x200 thumbnail, with 60000, would fail.
  EXPECT_GT(count(s, {0xc8, 0x32, 0x32}, 12), 100000u);
  EXPECT_GT(count(s, {0x32, 0x64, 0xc8}, 12), 100000u);
  const Rgba accent = theme::dark_palette().accent;
  // The count is limited to a part on the left, so accent coloured widgets elsewhere in the window
  // can't stand in for the outline.
  EXPECT_GT(count(s, accent, 6, 0, 100, 40, 700), 200u);  // the marked left pane's outline
}

TEST(ScreenShots, DuplicatesShowTheGroupsWithTheirKeepBadges) {
  LibraryShots lib;
  const fs::path out = lib.folder.dir / "duplicates.png";
  bool answered = false;
  auto r = headless::capture_frames(
      lib.options(kDuplicates), out.string(), 1280, 800,
      [&](QuenloryApp& app, int) { answered = app.dups.groups.has_value(); });
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(answered);
  // No photo may be left without its hash, the library's unique pictures included.
  EXPECT_EQ(test_photos::sqlite(lib.catalog, "SELECT COUNT(*) FROM photo WHERE dhash IS NULL"),
            "0\n");
  const test_png::Picture s = test_png::read_png(keep(out));
  const Rgba accent = theme::dark_palette().accent;
  // Each badge is taken as 44 x 14 pixels, so more than 1232 accent pixels are needed.
  EXPECT_GT(count(s, accent, 6), 2 * 44 * 14u);  // two "✔ Keep" badges at least
}

TEST(ScreenShots, PeopleAfterTheScanShowTheirFaces) {
  Folder folder("people-shot");
  const std::vector<fs::path> files = test_photos::people_photos(folder.dir);
  fs::path catalog;
  {
    // This app lives only inside the block, so it is gone before the capture opens the same
    // catalog. The models are put in its models_dir, which has to be the folder the launch options
    // name below.
    QuenloryApp app = test_photos::app_on(folder.dir, files);
    catalog = app.catalog->path;
    ASSERT_TRUE(test_photos::make_model("face_detect", app.models_dir / "face-detect.onnx"));
    ASSERT_TRUE(test_photos::make_model("face_embed", app.models_dir / "face-embed.onnx"));
  }
  LaunchOptions o;
  o.catalog = catalog;
  o.models_dir = folder.dir / "models";
  o.view = kPeople;
  std::string status;
  const fs::path out = folder.dir / "people.png";
  auto r = headless::capture_frames(o, out.string(), 1280, 800, [&](QuenloryApp& app, int f) {
    // Started on one frame only, as a call on each frame would ask for the scan over and over.
    // Grouping is turned on first.
    if (f == 1) {
      people_ui::turn_grouping_on(app);
      people_ui::start_face_scan(app);
    }
    status = app.status;
  });
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(status, "Looked for faces in 8 photos");
  const test_png::Picture s = test_png::read_png(keep(out));
  // Each of the three colours must cover more than 3000 pixels, about a 55 x 55 square.
  for (Rgba c : {Rgba{255, 0, 0}, Rgba{0, 255, 0}, Rgba{0, 0, 255}})
    EXPECT_GT(count(s, c, 40), 3000u) << int(c.r) << " " << int(c.g) << " " << int(c.b);
}

TEST(ScreenShots, FooterDotAndTheBackupsSection) {
  LibraryShots lib;
  const fs::path out = lib.folder.dir / "footer.png";
  bool checked = false;
  auto r = headless::capture_frames(lib.options(kLibrary), out.string(), 1024, 640,
                                    [&](QuenloryApp& app, int) {
                                      checked = app.check_result.has_value();
                                      // The settings open only once the check has answered;
                                      // setting the flag again on later frames changes nothing.
                                      if (checked) app.settings_open = true;
                                    });
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(checked);
  const test_png::Picture s = test_png::read_png(keep(out));
  EXPECT_GT(count(s, theme::dark_palette().green, 10, 0, 600, 40, 640), 8u);
  bool auto_backup = false;
  // Other files may lie in the folder: one name with the automatic suffix is enough.
  for (const auto& e : fs::directory_iterator(lib.catalog.parent_path() / "Backups"))
    auto_backup |= e.path().filename().string().ends_with("-auto.sqlite");
  EXPECT_TRUE(auto_backup);
}

}  // namespace
}  // namespace quenlory
