// Headless pictures of the whole window: the merge screen with its options,
// the Print window over three photos, the video strip of the edit screen
// (and its probe error in the danger colour) and the top bar's "Save back".
#include <gtest/gtest.h>

#include <cstdlib>

#include "photo_fixtures.h"
#include "png_picture.h"
#include "shot_pixels.h"
#include "ui/headless/headless.h"
#include "ui/kit/palette.h"
#include "ui/screens/develop/video_ui.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using test_photos::Folder;

using test_png::count;
using test_png::keep;

struct Shots {
  Folder folder{"jobs-shots"};
  fs::path catalog;
  explicit Shots(const std::vector<fs::path>& files) {
    QuenloryApp app = test_photos::app_on(folder.dir, files);
    catalog = app.catalog->path;
  }
  LaunchOptions options(uint8_t view) const {
    LaunchOptions o;
    o.catalog = catalog;
    o.models_dir = folder.dir / "models";
    o.view = view;
    return o;
  }
};

std::vector<fs::path> three_pictures(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const char* c : {"#c83232", "#32c864", "#3264c8"})
    files.push_back(test_photos::magick(dir, "IMG_" + std::to_string(files.size() + 1) + ".jpg",
                                        std::string("-size 300x200 xc:'") + c + "'"));
  return files;
}

void select_all(QuenloryApp& app) {
  for (const Photo& p : app.photos) app.selected_ids.insert(p.id);
}

TEST(JobsShots, MergeScreenShowsItsCandidatesAndOptions) {
  Folder pics("merge-shot-pics");
  Shots lib(three_pictures(pics.dir));
  const fs::path out = lib.folder.dir / "merge.png";
  auto r = headless::capture_frames(lib.options(kMerge), out.string(), 1440, 900,
                                    [&](QuenloryApp& app, int frame) {
                                      if (frame == 0) {
                                        select_all(app);
                                        app.merge_mode = 2;
                                      }
                                    });
  ASSERT_TRUE(r) << r.error();
  const test_png::Picture s = test_png::read_png(keep(out));
  const Palette p = theme::dark_palette();
  // The side panel's switch (Auto Align on) and the accent merge button.
  EXPECT_GT(count(s, p.accent, 8, 1440 - 304, 38, 1440, 300), 40u);
  EXPECT_GT(count(s, p.accent, 8, 1440 - 304, 600, 1440, 900), 3000u);
  // Three candidate cards with their pictures in the strip.
  EXPECT_GT(count(s, {0xc8, 0x32, 0x32}, 14, 0, 900 - 116, 1440 - 304, 900), 1000u);
  EXPECT_GT(count(s, {0x32, 0x64, 0xc8}, 14, 0, 900 - 116, 1440 - 304, 900), 1000u);
}

TEST(JobsShots, PrintWindowShowsThePageWithItsPictures) {
  Folder pics("print-shot-pics");
  Shots lib(three_pictures(pics.dir));
  const fs::path out = lib.folder.dir / "print.png";
  auto r = headless::capture_frames(lib.options(kLibrary), out.string(), 1440, 900,
                                    [&](QuenloryApp& app, int frame) {
                                      if (frame == 0) {
                                        select_all(app);
                                        app.print.columns = app.print.rows = 2;
                                        app.print.border = true;
                                        app.open_print();
                                      }
                                      if (frame < 4 && app.photos.size() == 3)
                                        for (const Photo& ph : app.photos)
                                          app.request_thumb(ph.id, ph.path);
                                    });
  ASSERT_TRUE(r) << r.error();
  const test_png::Picture s = test_png::read_png(keep(out));
  // The white page of the preview and the thumbnails in three of its cells.
  EXPECT_GT(count(s, {255, 255, 255}, 2, 500, 200, 1100, 700), 20000u);
  EXPECT_GT(count(s, {0xc8, 0x32, 0x32}, 16, 500, 200, 1100, 700), 2000u);
  EXPECT_GT(count(s, {0x32, 0x64, 0xc8}, 16, 500, 200, 1100, 700), 2000u);
}

TEST(JobsShots, VideoStripShowsTimeAndFactsAboveTheFilmStrip) {
  Folder pics("video-shot-pics");
  const fs::path clip = pics.dir / "clip.mp4";
  ASSERT_TRUE(
      test_photos::sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=10:"
                      "duration=10 -c:v libx264 -preset ultrafast -pix_fmt yuv420p " +
                      test_shell::sq(clip.string())));
  Shots lib({clip});
  LaunchOptions o = lib.options(kEdit);
  o.start_photo = clip.string();
  const fs::path out = lib.folder.dir / "video.png";
  bool strip = false;
  auto r = headless::capture_frames(o, out.string(), 1440, 900, [&](QuenloryApp& app, int) {
    strip = app.video_player && app.video_player->facts();
  });
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(strip);
  const test_png::Picture s = test_png::read_png(keep(out));
  const Palette p = theme::dark_palette();
  // The strip lies just above the 88-point film strip, in the centre column.
  const uint32_t top = 900 - 88 - 34, bottom = 900 - 88;
  EXPECT_GT(count(s, p.bg_bar, 3, 260, top + 2, 1130, bottom - 2), 5000u);
  EXPECT_GT(count(s, p.text_faint, 40, 260, top, 1130, bottom), 30u);  // time and facts
  // The playing picture: testsrc2's colours in the canvas above.
  EXPECT_GT(count(s, {0, 0, 0}, 30, 260, 80, 1130, top), 100u);
}

TEST(JobsShots, VideoThatCannotBeProbedShowsTheErrorInTheDangerColour) {
  Folder pics("video-bad-pics");
  const fs::path clip = pics.dir / "broken.mp4";
  ASSERT_TRUE(test_photos::sh("head -c 4000 /dev/urandom > " + test_shell::sq(clip.string())));
  Shots lib({clip});
  LaunchOptions o = lib.options(kEdit);
  o.start_photo = clip.string();
  const fs::path out = lib.folder.dir / "video-error.png";
  auto r = headless::capture_screenshot(o, out.string(), 1440, 900);
  ASSERT_TRUE(r) << r.error();
  const test_png::Picture s = test_png::read_png(keep(out));
  const uint32_t top = 900 - 88 - 34, bottom = 900 - 88;
  // The probe's error in red text across the strip.
  size_t red = 0;
  for (uint32_t y = top; y < bottom; ++y)
    for (uint32_t x = 260; x < 1130; ++x) {
      const Rgba v = s.at(x, y);
      red += v.r > v.g + 60 && v.r > v.b + 60;
    }
  EXPECT_GT(red, 300u);
}

TEST(JobsShots, TopBarOffersSaveBackForAHandedOverPhoto) {
  Folder pics("saveback-shot-pics");
  const fs::path photo = test_photos::magick(pics.dir, "handed.jpg", "-size 300x200 xc:gray");
  Shots lib({});
  LaunchOptions o = lib.options(kEdit);
  o.files = {photo};
  const fs::path out = lib.folder.dir / "save-back.png";
  auto r = headless::capture_screenshot(o, out.string(), 1440, 900);
  ASSERT_TRUE(r) << r.error();
  const test_png::Picture s = test_png::read_png(keep(out));
  // "Save back", accent-filled, just left of "Export" at the right end of the bar.
  const Palette p = theme::dark_palette();
  EXPECT_GT(count(s, p.accent, 8, 1290, 4, 1358, 34), 800u);
  EXPECT_GT(count(s, p.accent, 8, 1362, 4, 1430, 34), 800u);
}

}  // namespace
}  // namespace quenlory
