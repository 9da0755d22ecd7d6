// Headless screenshots checked by their pixels and file formats.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "png_picture.h"
#include "ui/headless/headless.h"
#include "ui/kit/palette.h"
#include "ui/kit/topbar.h"
#include "ui/screens/welcome/welcome.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;

using test_png::Picture;
using test_png::read_png;

// Starts the app without a window, saves one screenshot per launch and judges the file that was
// written: palette colours at chosen points, the file type, or an error and no file. Colours are
// compared by red, green and blue alone, alpha left out, and a mismatch is printed as hex. The
// fixture keeps catalog, models and pictures in one temporary directory, so a launch starts
// without a catalog from elsewhere.
bool same(Rgba a, Rgba b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

std::string hex(Rgba c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X", c.r, c.g, c.b);
  return buf;
}

class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("quenlory-headless-" + std::to_string(getpid()));
    // A directory left by an earlier process with the same id would bring its old catalog along,
    // so it goes first.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  LaunchOptions options(uint8_t view, bool dark) {
    LaunchOptions o;
    o.catalog = dir / "catalog.sqlite";
    o.models_dir = dir / "models";
    o.view = view;
    o.dark_theme = dark;
    return o;
  }
  fs::path dir;
};

TEST_F(Headless, WelcomeScreenInTheLightThemeShowsThePaletteColours) {
  // The folder is not created here: the capture has to make it, and its name holds a space.
  const fs::path out = dir / "new folder" / "welcome.png";
  auto r = headless::capture_screenshot(options(kWelcome, false), out.string(), 1440, 900);
  ASSERT_TRUE(r) << r.error();
  const Picture pic = read_png(out);
  ASSERT_EQ(pic.width, 1440u);
  ASSERT_EQ(pic.height, 900u);
  const Palette& p = theme::light_palette();
  // The top bar fill, the welcome panel's well around the card and the card.
  EXPECT_TRUE(same(pic.at(700, 3), p.bg_bar)) << hex(pic.at(700, 3));
  EXPECT_TRUE(same(pic.at(20, 500), p.bg_deep)) << hex(pic.at(20, 500));
  const float avail_w = 1440.0f, avail_h = 900.0f - topbar::kHeight;
  // The card's place comes from the screen's own layout functions, so the sample points follow a
  // layout change. The points lie a few pixels inside and outside the card's left edge, clear of
  // rounding.
  const int card_x = int(welcome::column_left(avail_w));
  const int card_y = int(topbar::kHeight + welcome::top_space(avail_h));
  EXPECT_TRUE(same(pic.at(card_x + 6, card_y + 40), p.bg_panel))
      << hex(pic.at(card_x + 6, card_y + 40));
  EXPECT_TRUE(same(pic.at(card_x - 4, card_y + 40), p.bg_deep));
  // The accent crescent of the card's logo sits centred 18 px below its top margin.
  const int logo_x = int(card_x + welcome::column_width(avail_w) * 0.5f - 10);
  const int logo_y = card_y + 24 + 18 + 4;
  EXPECT_TRUE(same(pic.at(logo_x, logo_y), p.accent)) << hex(pic.at(logo_x, logo_y));
  // The emphasised card's icon tile holds the accent tint over the idle card fill.
  bool accent_in_tile = false;
  // The logo has the accent colour too, so only matches more than 30 pixels below its sample point
  // count. The first match ends both loops.
  for (int y = 0; y < 400 && !accent_in_tile; ++y)
    for (int x = card_x; x < card_x + 300 && !accent_in_tile; ++x)
      accent_in_tile = same(pic.at(x, y), p.accent) && y > logo_y + 30;
  EXPECT_TRUE(accent_in_tile);
}

TEST_F(Headless, EmptyCatalogWithAScreenshotStaysOnTheLibraryInTheDarkTheme) {
  const fs::path out = dir / "library.png";
  ASSERT_TRUE(headless::capture_screenshot(options(kLibrary, true), out.string(), 1024, 680));
  const Picture pic = read_png(out);
  ASSERT_EQ(pic.width, 1024u);
  const Palette& p = theme::dark_palette();
  EXPECT_TRUE(same(pic.at(500, 3), p.bg_bar));
  // The same point shows bg_deep on the welcome screen, so this pixel tells the two screens apart.
  EXPECT_TRUE(same(pic.at(20, 500), p.bg_panel)) << hex(pic.at(20, 500));  // not the welcome well
}

TEST_F(Headless, FormatFollowsTheExtension) {
  // The upper-case extension must choose JPEG just as a lower-case one would.
  const fs::path jpg = dir / "shot.JPG";
  ASSERT_TRUE(headless::capture_screenshot(options(kWelcome, true), jpg.string(), 320, 240));
  std::ifstream in(jpg, std::ios::binary);
  char magic[3] = {};
  in.read(magic, 3);
  EXPECT_EQ(std::string(magic, 3), "\xFF\xD8\xFF");

  auto r =
      headless::capture_screenshot(options(kWelcome, true), (dir / "shot.xyz").string(), 320, 240);
  ASSERT_FALSE(r);
  // An rfind from position 0 that returns 0 is a prefix test; the rest of the message is left
  // open.
  EXPECT_EQ(r.error().rfind("save PNG: ", 0), 0u) << r.error();
  EXPECT_FALSE(fs::exists(dir / "shot.xyz"));
  // Covers both captures above: neither the finished JPEG nor the refused name may leave a
  // temporary file.
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().string().find(".part-"), std::string::npos) << e.path();
}

TEST_F(Headless, CatalogThatCannotBeOpenedStopsStartUp) {
  LaunchOptions o = options(kWelcome, true);
  // No directory can be made under /proc, even by root, so opening fails whoever runs the test.
  o.catalog = "/proc/quenlory-nowhere/catalog.sqlite";
  auto r = headless::capture_screenshot(o, (dir / "never.png").string(), 320, 240);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("open catalog: ", 0), 0u) << r.error();
  EXPECT_FALSE(fs::exists(dir / "never.png"));
}

TEST(ReadbackRows, PaddedToTheCopyAlignment) {
  // 1440 pixels at 4 bytes are 5760, rounded up to 23 * 256 = 5888. 1024 pixels give 4096, already
  // 16 * 256, and get no padding.
  EXPECT_EQ(headless::padded_row_bytes(1440), 5888u);
  EXPECT_EQ(headless::padded_row_bytes(1024), 4096u);
}

}  // namespace
}  // namespace quenlory
