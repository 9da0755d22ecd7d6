// The export choices below the format rows: their rules as tables, and the
// window drawn headless with its summary beside them.
#include "ui/dialogs/export/export_options.h"

#include <gtest/gtest.h>

#include "png_picture.h"
#include "ui/headless/headless.h"
#include "ui_fixture.h"

namespace quenlory {
namespace {

using test_ui::AppOnCatalog;
namespace fs = std::filesystem;
using namespace export_opts_ui;

// Tests the rules that turn choices into ExportOptions, then the window that shows them. The first
// test carries one options value through all its steps, so a later check can rest on an earlier
// one. The watermark test starts afresh for each row. The window test draws the app without a
// screen, with the export choices set in a callback, and reads the picture back to find the border
// in the summary by its colour.
TEST(ExportOptionRules, BorderKeepEdgeAndTemplate) {
  ExportOptions o;
  set_border(o, true);
  ASSERT_TRUE(o.border);
  // Switching the border on gives a white one, 5 wide, with no shape set, so the photo's own shape
  // is used.
  EXPECT_EQ(o.border->width, 5.0f);
  EXPECT_EQ(o.border->color, (std::array<uint8_t, 3>{255, 255, 255}));
  EXPECT_FALSE(o.border->aspect);
  o.border->width = 12;
  set_border(o, true);  // already on: kept as it is
  EXPECT_EQ(o.border->width, 12.0f);
  set_border(o, false);
  EXPECT_FALSE(o.border);
  EXPECT_EQ(kBorderShapes[0].label, std::string("Same as photo"));
  EXPECT_EQ(kBorderShapes[2].aspect, (std::pair<uint32_t, uint32_t>{4, 5}));
  EXPECT_EQ(kBorderShapes[6].aspect, (std::pair<uint32_t, uint32_t>{9, 16}));

  struct KeepCase {
    Keep keep;
    bool metadata, copyright_only;
    const char* note;
  } keeps[] = {
      {Keep::CopyrightOnly, true, true, "Only who made it and the copyright go out."},
      {Keep::Nothing, false, true, "No details go out with the file."},
      {Keep::Everything, true, false,
       "Camera, exposure, title, rating and keywords go out. The place it was taken is left "
       "out."},
  };
  for (const KeepCase& k : keeps) {
    set_keep(o, k.keep);
    EXPECT_EQ(o.keep_metadata, k.metadata);
    EXPECT_EQ(o.copyright_only, k.copyright_only);
    EXPECT_EQ(keep_of(o), k.keep);
    EXPECT_EQ(keep_note(keep_of(o)), k.note);
  }

  set_max_edge(o, 2048);
  EXPECT_EQ(o.max_edge, 2048u);
  set_max_edge(o, 0);  // selects "Original"
  EXPECT_FALSE(o.max_edge);
  set_max_edge(o, 99999);
  // Larger values are held at 30000.
  EXPECT_EQ(o.max_edge, 30000u);

  append_token(o, "{date}");
  append_token(o, "{seq:3}");
  // The template starts as "{name}", and tokens are added with nothing between them.
  EXPECT_EQ(o.name_template, "{name}{date}{seq:3}");
}

TEST(ExportOptionRules, WatermarkTextComesFromThePhoto) {
  Photo both, creator, neither;
  both.copyright = "© 2026 Ana Ruiz";
  both.creator = "Ana Ruiz";
  creator.creator = "Ben Okafor";
  struct Case {
    const Photo* photo;
    std::string before, after;
  } cases[] = {
      {&both, "", "© 2026 Ana Ruiz"},
      {&creator, "  ", "© Ben Okafor"},
      {&neither, "", "©"},
      {nullptr, "", "©"},
      {&both, "Mine", "Mine"},
  };
  for (const Case& c : cases) {
    ExportOptions o;
    o.watermark_text = c.before;
    set_watermark(o, true, c.photo);
    EXPECT_TRUE(o.watermark);
    EXPECT_EQ(o.watermark_text, c.after);
    set_watermark(o, false, c.photo);
    EXPECT_FALSE(o.watermark);
    // Switching off keeps the text, so it is there when the watermark is switched on again.
    EXPECT_EQ(o.watermark_text, c.after);
  }
}

class ExportWindow : public AppOnCatalog {};

TEST_F(ExportWindow, SummaryBesideTheOptionsShowsTheBorderedSquare) {
  picture("wide.jpg", "-size 600x300 xc:'#3060c0'");
  o.import_folder = (dir / "pics").string();
  o.view = kEdit;
  const fs::path out = dir / "export.png";
  auto r = headless::capture_screenshot(o, out.string(), 1440, 900, [](QuenloryApp& app) {
    app.export_open = true;
    set_border(app.export_opts, true);
    // The scan below looks for this exact colour, so it must differ from the blue of the picture.
    app.export_opts.border->color = {20, 220, 40};
    app.export_opts.border->aspect = std::pair<uint32_t, uint32_t>{1, 1};
    set_watermark(app.export_opts, true, app.active_record());
  });
  ASSERT_TRUE(r) << r.error();
  const test_png::Picture pic = test_png::read_png(out);
  ASSERT_EQ(pic.width, 1440u);
  // The border colour fills a square right of the options column (whose
  // colour button shows it too): the window is centred, 720 wide.
  const uint32_t right_of_options = 360 + 470;
  // The bounds start inside out, so the first match sets them all. With no match x0 stays at 1440
  // and x1 at 0, and the check after the loop fails.
  uint32_t x0 = pic.width, x1 = 0, y0 = pic.height, y1 = 0;
  for (uint32_t y = 0; y < pic.height; ++y)
    for (uint32_t x = right_of_options; x < pic.width; ++x) {
      const Rgba c = pic.at(x, y);
      if (c.r == 20 && c.g == 220 && c.b == 40) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    }
  ASSERT_LT(x0, x1);
  // The window's right edge: 360 from the left plus its width of 720.
  EXPECT_LT(x1, 360u + 720);
  // Both ends belong to the square, hence the + 1.
  EXPECT_NEAR(double(x1 - x0 + 1), 220.0, 2.0);
  EXPECT_NEAR(double(y1 - y0 + 1), 220.0, 2.0);
  // The picture, twice as wide as high, in the middle of the square.
  const Rgba mid = pic.at((x0 + x1) / 2, (y0 + y1) / 2);
  EXPECT_FALSE(mid.r == 20 && mid.g == 220 && mid.b == 40);
  // A picture twice as wide as high takes at most 110 of the 220 rows, which leaves some 55 above
  // it; 30 down is still border.
  const Rgba above = pic.at((x0 + x1) / 2, y0 + 30);
  EXPECT_TRUE(above.r == 20 && above.g == 220 && above.b == 40);
}

}  // namespace
}  // namespace quenlory
