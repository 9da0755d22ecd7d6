// Headless screenshots on llvmpipe of the mask overlay in each view, the
// gradient handles, the masks panel's selected card, the brush bar and the
// erase marks, the crop shading, and a sky and look added from disk as
// they show after a restart.
#include <gtest/gtest.h>

#include <fstream>

#include "contract/tools.h"
#include "png_picture.h"
#include "ui/headless/headless.h"
#include "ui/kit/theme.h"
#include "ui/screens/develop/canvas_math.h"
#include "ui/screens/develop/develop_actions.h"
#include "ui/screens/masks/asset_picker.h"
#include "ui/screens/masks/brush_paint.h"
#include "ui/screens/masks/masks_ui.h"
#include "ui_fixture.h"

namespace quenlory {
namespace {

using test_png::Picture;
using test_png::read_png;
using test_ui::AppOnCatalog;
namespace fs = std::filesystem;

constexpr uint32_t kW = 1440, kH = 900;

class MaskScreenshots : public AppOnCatalog {
 protected:
  void SetUp() override {
    AppOnCatalog::SetUp();
    picture("grey.png", "-size 600x400 xc:'#808080'");
    o.import_folder = (dir / "pics").string();
    o.view = kEdit;
    o.dark_theme = true;
  }
  // Once the photo is up, `prepare` runs once and the frames go on.
  Picture shot(const std::string& name, const std::function<void(QuenloryApp&)>& prepare) {
    const fs::path out = dir / name;
    bool done = false;
    auto r = headless::capture_frames(o, out.string(), kW, kH, [&](QuenloryApp& app, int) {
      if (done || !app.src_tex || !app.active_photo) return;
      done = true;
      prepare(app);
      app.rerender = true;
    });
    EXPECT_TRUE(r) << (r ? "" : r.error());
    EXPECT_TRUE(done);
    return read_png(test_png::keep(out));
  }
  // The photo's rectangle on the canvas.
  edit::Box photo() const {
    const edit::Box canvas{248, 36 + 30, kW - 248 - 304, kH - 36 - 30 - 88};
    return edit::layout_canvas({canvas, 600, 400, 600, true, 1, {0, 0}}).picture;
  }
  Rgba at(const Picture& pic, float u, float v) const {
    const edit::Box b = photo();
    return pic.at(uint32_t(b.x + u * b.w), uint32_t(b.y + v * b.h));
  }
  static void radial(QuenloryApp& app) {
    auto c = masks_ui::shape_choices()[2];
    std::get<MaskShape::Radial>(c.shape.v).feather = 0;
    masks_ui::add_mask_node(app, c, MaskOp::Add);
  }
};

void near(Rgba got, int r, int g, int b, int tol, const char* what) {
  EXPECT_NEAR(got.r, r, tol) << what;
  EXPECT_NEAR(got.g, g, tol) << what;
  EXPECT_NEAR(got.b, b, tol) << what;
}

TEST_F(MaskScreenshots, OverlayViewsAndColour) {
  struct Case {
    const char* name;
    uint8_t view;
    std::optional<std::array<float, 3>> colour;
    std::array<int, 3> inside, corner;
  } cases[] = {
      {"color", 0, std::nullopt, {181, 107, 107}, {128, 128, 128}},
      {"white", 1, std::nullopt, {128, 128, 128}, {255, 255, 255}},
      {"black", 2, std::nullopt, {128, 128, 128}, {0, 0, 0}},
      {"only", 3, std::nullopt, {255, 255, 255}, {0, 0, 0}},
      {"blue", 0, std::array<float, 3>{0, 0, 1}, {58, 58, 198}, {128, 128, 128}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture pic = shot(std::string("overlay-") + c.name + ".png", [&](QuenloryApp& app) {
      radial(app);
      app.overlay_style = c.view;
      app.overlay_color = c.colour;
    });
    ASSERT_EQ(pic.width, kW);
    // Beside the centre handle, inside the hard-edged ellipse.
    near(at(pic, 0.6f, 0.55f), c.inside[0], c.inside[1], c.inside[2], 3, "inside");
    near(at(pic, 0.03f, 0.04f), c.corner[0], c.corner[1], c.corner[2], 2, "corner");
  }
}

TEST_F(MaskScreenshots, HandlesSelectedCardBrushBarAndMarks) {
  const Picture handles = shot("handles.png", [](QuenloryApp& app) {
    radial(app);
    app.mask_overlay = false;
  });
  // The centre handle: a white ring around an accent disc, near the centre.
  const edit::Box b = photo();
  const int cx = int(b.x + b.w / 2), cy = int(b.y + b.h / 2);
  int white = 0, teal = 0, tinted = 0;
  for (int y = cy - 12; y <= cy + 12; ++y)
    for (int x = cx - 12; x <= cx + 12; ++x) {
      const Rgba q = handles.at(uint32_t(x), uint32_t(y));
      white += q.r > 220 && q.g > 220 && q.b > 220;
      teal += q.g > q.r + 40;
    }
  EXPECT_GT(white, 10);
  EXPECT_GT(teal, 20);
  // The selected card in the left column carries the accent tint.
  for (uint32_t y = 66; y < kH - 116; ++y)
    for (uint32_t x = 10; x < 238; ++x) {
      const Rgba q = handles.at(x, y);
      tinted += q.g > q.r + 10 && q.b > q.r + 6 && q.g < 120;
    }
  EXPECT_GT(tinted, 2000);

  const Picture brush = shot("brush.png", [](QuenloryApp& app) {
    ParamMap params = tools::defaults("erase");
    Stroke s;
    s.points = {{0.2f, 0.5f}, {0.8f, 0.5f}};
    s.size = 0.05f;
    stroke_paint::add_point(params, "strokes", true, s);
    app.recipe.edits.push_back(Edit::make("erase", std::move(params)));
    stroke_paint::toggle_target(app, "erase", "strokes");
  });
  // The mark: the palette's red at half over the grey photo.
  const Rgba mark = at(brush, 0.5f, 0.5f);
  EXPECT_GT(int(mark.r), int(mark.g) + 30);
  // The brush bar near the canvas's bottom.
  const edit::Box canvas{248, 66, kW - 552, kH - 66 - 88};
  const Rgba bar =
      brush.at(uint32_t(canvas.x + canvas.w / 2 - 100), uint32_t(canvas.y + canvas.h - 48 - 25));
  EXPECT_LT(bar.r, 40);
}

TEST_F(MaskScreenshots, CropShading) {
  const Picture pic = shot("crop.png", [](QuenloryApp& app) {
    app.recipe.geometry.crop = {0.25f, 0.25f, 0.5f, 0.5f};
    crop_panel::enter_crop(app);
  });
  // In crop mode the whole frame shows: shaded outside the crop, plain inside.
  near(at(pic, 0.1f, 0.1f), 53, 53, 53, 3, "shade");
  near(at(pic, 0.4f, 0.4f), 128, 128, 128, 3, "inside");
}

TEST_F(MaskScreenshots, AddedSkyAndLookAfterARestart) {
  const fs::path cube = dir / "orange.cube";
  {
    std::ofstream out(cube);
    out << "LUT_3D_SIZE 2\n";
    for (int i = 0; i < 8; ++i) out << "1 0.5 0\n";
  }
  const fs::path sky = dir / "red sky.png";
  ASSERT_EQ(std::system(("convert -size 64x40 xc:'#e02020' '" + sky.string() + "'").c_str()), 0);
  // The first run adds both from disk.
  shot("added-first.png", [&](QuenloryApp& app) {
    std::string value;
    ASSERT_TRUE(asset_picker::add_file(app, "lut", cube, value));
    ASSERT_TRUE(asset_picker::add_file(app, "sky", sky, value));
    app.recipe.edits.push_back(Edit::make("lut", ParamMap{{"asset", cube.string()}}));
    app.recipe.edits.push_back(Edit::make("sky", ParamMap{{"asset", sky.string()}}));
    app.mark_recipe_changed("Add assets");
  });
  o.import_folder.reset();
  // After a restart the look still renders and the sky's picker shows the
  // picked picture as a thumbnail.
  const Picture pic = shot("added-restart.png", [](QuenloryApp& app) {
    edits_list::open(app, app.recipe.edits.size() - 1);
    app.request_repaint(0.5);
  });
  near(at(pic, 0.5f, 0.5f), 255, 128, 0, 12, "look");
  int red = 0;
  for (uint32_t y = 66; y < kH - 88; ++y)
    for (uint32_t x = kW - 304; x < kW; ++x) {
      const Rgba c = pic.at(x, y);
      red += c.r > 200 && c.g < 60 && c.b < 60;
    }
  EXPECT_GT(red, 400);
}

}  // namespace
}  // namespace quenlory
