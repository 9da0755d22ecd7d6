// Rendering into a kept target: the pixels of a fresh render, no new texture
// when the target fits, a new one when it does not.
#include "support.h"

namespace quenlory {
namespace {

using test::engine;

// A kept target of the result's size and format is drawn into again, also
// under the mask overlay; any other target leaves the render to a new one.
TEST(RenderInto, AKeptTargetGivesTheSamePixelsWithoutANewTexture) {
  const uint32_t w = 9, h = 6;  // a size no other test uses
  std::vector<float> px;
  for (uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), {0.02f * float(i), 0.3f, 0.6f, 1});
  GpuTex src = test::upload(w, h, px);
  Recipe r;
  r.edits.push_back(Edit::make("color", *parse_json(R"({"saturation": 30})")->as_object()));
  MaskNode node;
  node.shape.v = MaskShape::Radial{{0.4f, 0.5f}, {0.3f, 0.4f}, 0, 50};
  Mask mask;
  mask.nodes.push_back(node);
  r.edits.back().mask = mask;
  RenderOptions plain;
  plain.width = w;
  plain.height = h;
  RenderOptions overlaid = plain;
  overlaid.mask_overlay = true;
  const std::pair<RenderOptions, gpu::TextureFormat> cases[] = {
      {plain, gpu::TextureFormat::Rgba32Float}, {overlaid, gpu::TextureFormat::Rgba8Unorm}};
  for (const auto& [options, format] : cases) {
    const auto fresh = test::read(engine().render(src, false, r, {}, options, format, false));
    const auto other_pixels = [&](uint32_t width) {
      RenderOptions o = plain;
      o.width = width;
      return engine().render(src, false, Recipe{}, {}, o, format, false);
    };
    engine().render_into(other_pixels(w), src, false, r, {}, options, format, false);  // the pool

    GpuTex kept = other_pixels(w);
    const uint32_t name = kept.texture.gl_name();
    const gpu::DeviceStats before = engine().device.stats();
    GpuTex into = engine().render_into(std::move(kept), src, false, r, {}, options, format, false);
    EXPECT_EQ(engine().device.stats().textures_created, before.textures_created);
    EXPECT_EQ(into.texture.gl_name(), name);
    EXPECT_EQ(test::read(into), fresh);

    GpuTex smaller = other_pixels(w - 1);
    const gpu::DeviceStats again = engine().device.stats();
    GpuTex made =
        engine().render_into(std::move(smaller), src, false, r, {}, options, format, false);
    EXPECT_EQ(engine().device.stats().textures_created, again.textures_created + 1);
    EXPECT_EQ(test::read(made), fresh);
  }
}

}  // namespace
}  // namespace quenlory
