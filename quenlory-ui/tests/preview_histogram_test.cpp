// The small read-back behind the histogram: whatever the preview shows on
// top (mask overlay, clipping marks, split, the whole frame while cropping),
// it holds the active recipe's picture as a render of its own gives it.
#include <algorithm>
#include <cstdlib>

#include "develop_fixture.h"
#include "engine/readback.h"

namespace quenlory {
namespace {

class PreviewHistogram : public test_ui::DevelopOnCatalog {
 protected:
  // The recipe rendered on its own at the small read-back's size.
  std::vector<uint8_t> own_render() {
    RenderOptions s;
    s.width = app->preview.small_width;
    s.height = app->preview.small_height;
    s.original = app->show_original || app->before_held;
    Engine& e = *app->engine;
    GpuTex t = e.render(*app->src_tex, app->src_scene, app->recipe, app->aux_state, s,
                        gpu::TextureFormat::Rgba8Unorm, false);
    auto bytes = readback::read_texture(e.device, e.queue, t, 4);
    EXPECT_TRUE(bytes);
    return bytes ? *bytes : std::vector<uint8_t>{};
  }
};

TEST_F(PreviewHistogram, HoldsTheRecipesPictureUnderWhatThePreviewShowsOnTop) {
  // A smooth ramp across, so that sampling one size from another moves
  // values by a level or two at most.
  open("ramp.png", "-size 600x800 gradient:'#e8d0b0-#182838' -rotate 90");
  ASSERT_TRUE(app->src_tex);
  // A strong brightening inside a soft radial mask, selected, on the right
  // half of the photo.
  ParamMap light;
  light.set("exposure", 2.0);
  app->recipe.edits.push_back(Edit::make("light", light));
  MaskNode node;
  node.id = new_id();
  node.name = "Radial";
  node.shape.v = MaskShape::Radial{{0.5f, 0.5f}, {0.4f, 0.4f}, 0, 100};
  app->recipe.edits.back().mask = Mask{};
  app->recipe.edits.back().mask->nodes.push_back(node);
  app->mask_target = MaskTarget{app->recipe.edits.back().id, false};
  app->recipe.geometry.crop = {0.5f, 0, 0.5f, 1};

  struct Case {
    const char* what;
    bool overlay, clipping, split, crop_mode, original;
  };
  const Case cases[] = {
      {"plain", false, false, false, false, false},   {"overlay", true, false, false, false, false},
      {"clipping", false, true, false, false, false}, {"split", true, false, true, false, false},
      {"crop mode", true, false, false, true, false}, {"original", true, false, false, false, true},
  };
  for (const Case& c : cases) {
    app->mask_overlay = c.overlay;
    app->show_clipping = c.clipping;
    app->view_mode = c.split ? 1 : 0;
    app->split_position = 0.5f;
    app->crop_mode = c.crop_mode;
    app->before_held = c.original;
    app->rerender = true;
    app->render_gpu_with();
    const std::vector<uint8_t> want = own_render();
    const std::vector<uint8_t>& got = app->preview.small;
    ASSERT_EQ(got.size(), want.size()) << c.what;
    ASSERT_FALSE(got.empty());
    int worst = 0;
    double sum = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      const int d = std::abs(int(got[i]) - int(want[i]));
      worst = std::max(worst, d);
      sum += d;
    }
    EXPECT_LE(worst, 2) << c.what;
    EXPECT_LE(sum / double(got.size()), 0.25) << c.what;
  }
}

}  // namespace
}  // namespace quenlory
