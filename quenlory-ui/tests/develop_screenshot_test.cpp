// Headless screenshots of the develop screen on llvmpipe: the columns'
// edges, the film strip's active cell, the Split divider and the crop panel.
#include <gtest/gtest.h>

#include "export/export_one.h"
#include "png_picture.h"
#include "ui/headless/headless.h"
#include "ui/kit/theme.h"
#include "ui/screens/develop/develop_actions.h"
#include "ui_fixture.h"

namespace quenlory {
namespace {

using test_png::Picture;
using test_png::read_png;
using test_ui::AppOnCatalog;
namespace fs = std::filesystem;

bool same(Rgba a, Rgba b) {
  return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
}

class DevelopScreenshots : public AppOnCatalog {
 protected:
  Picture shot(const std::string& name, uint32_t w, uint32_t h, bool dark,
               const std::function<void(QuenloryApp&)>& prepare = {}) {
    o.import_folder = (dir / "pics").string();
    o.view = kEdit;
    o.demo_edit = true;
    o.dark_theme = dark;
    const fs::path out = dir / name;
    auto r = headless::capture_screenshot(o, out.string(), w, h, prepare);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return read_png(out);
  }
};

TEST_F(DevelopScreenshots, ColumnsAtBothSizesAndThemes) {
  picture("scene.jpg",
          "-size 3000x2000 gradient:'#203040'-'#d0c0a0' -fill '#808080' "
          "-draw 'rectangle 1200,700 1800,1300'");
  struct Case {
    uint32_t w, h;
    bool dark;
  } cases[] = {{1440, 900, true}, {1024, 680, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + (c.dark ? " dark" : " light"));
    const Palette& p = c.dark ? theme::dark_palette() : theme::light_palette();
    const Picture pic = shot("edit" + std::to_string(c.w) + ".png", c.w, c.h, c.dark);
    ASSERT_EQ(pic.width, c.w);
    const uint32_t y = c.h - 116 - 40;  // below the left tabs, above the edits list
    EXPECT_TRUE(same(pic.at(100, y), p.bg_panel));
    EXPECT_TRUE(same(pic.at(247, y), p.line));              // the left column's border
    EXPECT_TRUE(same(pic.at(252, 120), p.bg_deep));         // the canvas beside the picture
    EXPECT_TRUE(same(pic.at(c.w - 304, c.h - 4), p.line));  // the right column's border
    EXPECT_TRUE(same(pic.at(c.w - 3, c.h - 4), p.bg_panel));
    EXPECT_TRUE(same(pic.at(300, 36 + 15), p.bg_bar) || same(pic.at(300, 36 + 15), p.bg_control));
    // The grey patch in the picture's centre, with the light edit on it.
    const Rgba centre = pic.at(248 + (c.w - 552) / 2, 36 + 30 + (c.h - 36 - 30 - 88) / 2 - 6);
    EXPECT_NEAR(centre.r, centre.g, 3);
    EXPECT_NEAR(centre.g, centre.b, 3);
    // The active film-strip cell carries the accent border.
    bool accent = false;
    for (uint32_t x = 248; x < 500 && !accent; ++x)
      accent = same(pic.at(x, c.h - 88 + 6 + 30), p.accent);
    EXPECT_TRUE(accent);
  }
}

TEST_F(DevelopScreenshots, CentrePixelMatchesARenderOfTheStoredRecipe) {
  picture("patches.jpg",
          "-size 3000x2000 gradient:'#102030'-'#f0e0c0' -fill '#b07040' "
          "-draw 'rectangle 1000,600 2000,1400' -fill '#40a060' -draw 'rectangle 0,0 600,400'");
  const uint32_t w = 1440, h = 900;
  const Picture pic = shot("centre.png", w, h, true);
  ASSERT_EQ(pic.width, w);
  const Rgba shown = pic.at(248 + (w - 552) / 2, 36 + 30 + (h - 36 - 30 - 88) / 2 - 6);

  // The stored recipe rendered on its own road, from a fresh window's state.
  o.demo_edit = false;
  build();
  ASSERT_TRUE(app->active_record());
  auto recipe = app->catalog->get_recipe(app->active_record()->id);
  ASSERT_TRUE(recipe);
  ASSERT_FALSE(recipe->edits.empty());  // the demonstration edit was stored
  ExportOptions options;
  options.format = ExportFormat::Png;
  options.keep_metadata = false;
  options.max_edge = 1800;
  const fs::path out = dir / "render.png";
  const std::atomic<bool> never{false};
  auto done = export_queue::export_one(*app->engine, app->active_record()->path, *recipe, out,
                                       options, app->ai, app->assets, false, never);
  ASSERT_TRUE(done) << done.error();
  const Picture render = read_png(out);
  ASSERT_EQ(render.width, 1800u);
  const Rgba want = render.at(render.width / 2, render.height / 2);
  EXPECT_NEAR(shown.r, want.r, 2);
  EXPECT_NEAR(shown.g, want.g, 2);
  EXPECT_NEAR(shown.b, want.b, 2);
  EXPECT_GT(want.r, want.b + 20);  // the warm patch, brightened by the edit
}

TEST_F(DevelopScreenshots, SplitDividerAndCropPanel) {
  picture("scene.jpg", "-size 1200x800 xc:'#606060'");
  const Picture split = shot("split.png", 1440, 900, true, [](QuenloryApp& app) {
    app.view_mode = 1;
    app.split_position = 0.25f;
    app.rerender = true;
  });
  ASSERT_EQ(split.width, 1440u);
  // A white line a quarter across the picture.
  const uint32_t y = 200;
  uint32_t white = 0;
  for (uint32_t x = 248; x < 1440 - 304; ++x) {
    Rgba c = split.at(x, y);
    if (c.r > 240 && c.g > 240 && c.b > 240) white = x;
  }
  ASSERT_GT(white, 248u);
  EXPECT_LT(white, 248 + (1440 - 552) / 2);

  o.crop = true;
  const Picture crop = shot("crop.png", 1440, 900, true);
  const Palette& p = theme::dark_palette();
  // The Done button's accent fill at the panel's foot.
  bool done = false;
  for (uint32_t x = 1440 - 304; x < 1440 && !done; ++x)
    for (uint32_t yy = 900 - 40; yy < 900 && !done; ++yy) done = same(crop.at(x, yy), p.accent);
  EXPECT_TRUE(done);
}

TEST_F(DevelopScreenshots, PickedPictureLayerRendersNowAndAfterARestart) {
  picture("scene.jpg", "-size 1200x800 xc:'#2060c0'");
  const fs::path logo = dir / "elsewhere-logo.png";
  ASSERT_EQ(std::system(("convert -size 200x100 xc:'#e02010' '" + logo.string() + "'").c_str()), 0);
  const uint32_t cx = 248 + (1440 - 552) / 2, cy = 36 + 30 + (900 - 36 - 30 - 88) / 2 - 6;
  const Picture placed = shot("layer.png", 1440, 900, true, [&](QuenloryApp& app) {
    app.file_dialog = [&](const FileDialogRequest&) { return std::optional<fs::path>(logo); };
    edit_panels::add_picture_layer(app);
  });
  ASSERT_EQ(placed.width, 1440u);
  const Rgba c = placed.at(cx, cy);
  EXPECT_GT(c.r, 180);
  EXPECT_LT(c.g, 90);
  // The placing outline in accent around it.
  const Palette& p = theme::dark_palette();
  bool outline = false;
  const auto near_accent = [&](Rgba q) {
    return std::abs(q.r - p.accent.r) < 40 && std::abs(q.g - p.accent.g) < 40 &&
           std::abs(q.b - p.accent.b) < 40;
  };
  for (uint32_t x = 248; x < cx && !outline; ++x) outline = near_accent(placed.at(x, cy));
  EXPECT_TRUE(outline);
  // In the left column, the layer card's thumbnail of the red picture and
  // the base card's thumbnail of the blue photo.
  const auto found_left = [&](const std::function<bool(Rgba)>& is) {
    for (uint32_t y = 66; y < 900; ++y)
      for (uint32_t x = 0; x < 247; ++x)
        if (is(placed.at(x, y))) return true;
    return false;
  };
  EXPECT_TRUE(found_left([](Rgba q) { return q.r > 190 && q.g < 70 && q.b < 60; }));
  EXPECT_TRUE(found_left([](Rgba q) { return q.b > 160 && q.g < 120 && q.r < 60; }));
  // A new window on the same catalog still draws the picked picture.
  const Picture again = shot("again.png", 1440, 900, true);
  EXPECT_GT(again.at(cx, cy).r, 180);
  EXPECT_LT(again.at(cx, cy).g, 90);
}

}  // namespace
}  // namespace quenlory
