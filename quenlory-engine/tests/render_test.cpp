// The render sequence on llvmpipe: orientation, geometry, output size under
// the limit, resolution scale, pooling and the look's placement.
#include <thread>

#include "engine/geometry.h"
#include "gpu/switches.h"
#include "support.h"

namespace quenlory {
namespace {

using test::engine;

RenderOptions sized(uint32_t w, uint32_t h) {
  RenderOptions o;
  o.width = w;
  o.height = h;
  return o;
}

// Distinct linear colours, one a texel, rows from the top.
std::vector<float> ramp(uint32_t w, uint32_t h) {
  std::vector<float> px;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) px.insert(px.end(), {0.125f * x, 0.25f * y, 0.5f, 1});
  return px;
}

TEST(Render, IdentityRecipeKeepsThePictureTheRightWayUp) {
  // Top row red, green; bottom row blue, white.
  GpuTex src = test::upload(2, 2, {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1});
  RenderOptions o = sized(2, 2);
  o.space = 4;  // Rec.2020: the matrix is the identity
  GpuTex out = engine().render(src, false, Recipe{}, {}, o, gpu::TextureFormat::Rgba8Unorm, false);
  auto px = readback::read_texture(engine().device, engine().queue, out, 4);
  ASSERT_TRUE(px.ok());
  EXPECT_EQ(*px, (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255,
                                       255, 255}));
}

TEST(Render, IdentityRecipeInSrgbIsTheEncodedConversion) {
  const std::vector<float> in = {0.18f, 0.18f, 0.18f, 1, 0.5f, 0.25f, 0.125f, 1};
  GpuTex src = test::upload(2, 1, in);
  GpuTex out = engine().render(src, false, Recipe{}, {}, sized(2, 1),
                               gpu::TextureFormat::Rgba32Float, false);
  auto px = test::read(out);
  for (int i = 0; i < 2; ++i) {
    const float* c = &in[i * 4];
    for (int k = 0; k < 3; ++k) {
      const float* m = &colour::kRec2020ToRec709[k * 3];
      float lin = std::clamp(m[0] * c[0] + m[1] * c[1] + m[2] * c[2], 0.0f, 1.0f);
      EXPECT_NEAR(px[i * 4 + k], test::srgb_enc(lin), 2e-4);
    }
  }
}

TEST(Render, QuarterTurnSwapsTheFrame) {
  const uint32_t sw = 2, sh = 3;
  auto in = ramp(sw, sh);
  GpuTex src = test::upload(sw, sh, in);
  Recipe r;
  r.geometry.quarter = 1;
  RenderOptions o = sized(3, 2);
  o.space = 4;
  GpuTex out = engine().render(src, false, r, {}, o, gpu::TextureFormat::Rgba32Float, true);
  auto px = test::read(out);
  // Output (x, y) shows source texel (y, 2 - x).
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 3; ++x)
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(px[(y * 3 + x) * 4 + k], in[((2 - x) * sw + y) * 4 + k], 1e-6) << x << "," << y;
}

TEST(Render, OutputShrinksToTheDeviceLimit) {
  EXPECT_EQ(render::output_size(10000, 5000, 8192), std::pair(8192u, 4096u));
  EXPECT_EQ(render::output_size(0, 0, 8192), std::pair(1u, 1u));
  gpu::switches::set_max_texture_dimension(8);
  auto small = Engine::new_headless();
  gpu::switches::reset();
  ASSERT_TRUE(small.ok());
  GpuTex src = upload_rgba16f(small->device, small->queue, 4, 2, ramp(4, 2));
  GpuTex out =
      small->render(src, false, Recipe{}, {}, sized(10, 5), gpu::TextureFormat::Rgba8Unorm, false);
  EXPECT_EQ(out.width, 8u);
  EXPECT_EQ(out.height, 4u);
}

TEST(Render, ResolutionScale) {
  Geometry g;
  // A 2000-wide texture of a 6000-wide photo rendered at 1000: 1/6.
  EXPECT_NEAR(render::resolution_scale(g, 2000, 1333, 1000, 667, 6000), 1.0 / 6, 1e-6);
  EXPECT_EQ(render::resolution_scale(g, 6000, 4000, 6000, 4000, 0), 1.0f);
  EXPECT_EQ(render::resolution_scale(g, 600, 400, 1200, 800, 0), 1.0f);  // never above 1
  g.crop = {0, 0, 0.25f, 1};  // a quarter of the width at its own full size
  EXPECT_EQ(render::resolution_scale(g, 4000, 1000, 1000, 1000, 0), 1.0f);
  g.crop = {0, 0, 1, 1};
  g.quarter = 1;  // odd turns swap the oriented size
  EXPECT_NEAR(render::resolution_scale(g, 400, 200, 100, 200, 0), 0.5, 1e-6);

  GpuTex src = test::upload(8, 4, ramp(8, 4));
  engine().render(src, false, Recipe{}, {}, sized(4, 2), gpu::TextureFormat::Rgba8Unorm, false);
  EXPECT_EQ(engine().scale, 0.5f);
  EXPECT_EQ(engine().geo.size, size_of(4, 2));
}

TEST(Render, SecondRenderAllocatesOnlyItsDisplayTargetInOneSubmission) {
  GpuTex src = test::upload(6, 4, ramp(6, 4));
  Recipe r;
  r.geometry.angle = 5;
  RenderOptions o = sized(6, 4);
  o.split = 0.5f;
  engine().render(src, true, r, {}, o, gpu::TextureFormat::Rgba8Unorm, false);
  const gpu::DeviceStats before = engine().device.stats();
  engine().render(src, true, r, {}, o, gpu::TextureFormat::Rgba8Unorm, false);
  const gpu::DeviceStats after = engine().device.stats();
  EXPECT_EQ(after.textures_created, before.textures_created + 1);
  EXPECT_EQ(after.submissions, before.submissions + 1);
}

TEST(Render, ATakenSourceRendersTheSameAndServesAsATarget) {
  // Sizes no other test uses, so the pool starts without them.
  const uint32_t w = 7, h = 5;
  Recipe r;
  r.edits.push_back(
      Edit::make("light", *parse_json(R"({"exposure": 0.5, "contrast": 20})")->as_object()));
  r.edits.push_back(Edit::make("color", *parse_json(R"({"saturation": 30})")->as_object()));
  GpuTex src = test::upload(w, h, ramp(w, h));
  auto plain = test::read(
      engine().render(src, false, r, {}, sized(w, h), gpu::TextureFormat::Rgba32Float, false));
  engine().targets.clear();
  const gpu::DeviceStats before = engine().device.stats();
  GpuTex taken = engine().render_taking(test::upload(w, h, ramp(w, h)), false, r, {}, sized(w, h),
                                        gpu::TextureFormat::Rgba32Float, false);
  const gpu::DeviceStats after = engine().device.stats();
  EXPECT_EQ(test::read(taken), plain);
  // The upload, the second working target and the display target: without
  // geometry at its size the source is the first working picture.
  EXPECT_EQ(after.textures_created, before.textures_created + 2);
}

// Without geometry at its size the geometry pass would copy the source:
// a chain then reads a copy, and the source stays as it was uploaded.
TEST(Render, AChainAtTheSourcesSizeLeavesTheSourceAsItWas) {
  const uint32_t w = 9, h = 6;
  Recipe r;
  r.edits.push_back(Edit::make("dehaze", *parse_json(R"({"amount": 40})")->as_object()));
  GpuTex src = test::upload(w, h, ramp(w, h));
  const std::vector<float> uploaded = test::read(src);
  const auto first = test::read(
      engine().render(src, false, r, {}, sized(w, h), gpu::TextureFormat::Rgba32Float, false));
  const auto second = test::read(
      engine().render(src, false, r, {}, sized(w, h), gpu::TextureFormat::Rgba32Float, false));
  EXPECT_EQ(first, second);
  EXPECT_EQ(test::read(src), uploaded);
}

TEST(Render, TheLookGoesBeforeTheFirstVisibleImageLayer) {
  GpuTex pic = test::upload(1, 1, {1, 1, 1, 0});  // transparent: the layer shows nothing
  RenderInputs inputs;
  inputs.pictures.emplace("sky.jpg", std::move(pic));
  auto layer = [](bool enabled, LayerKind kind, std::optional<std::string> asset, float opacity) {
    Layer l;
    l.enabled = enabled;
    l.kind = kind;
    l.asset = std::move(asset);
    l.opacity = opacity;
    return l;
  };
  Recipe r;
  r.layers = {layer(false, LayerKind::Image, "sky.jpg", 100),
              layer(true, LayerKind::Photo, "sky.jpg", 100),
              layer(true, LayerKind::Image, std::nullopt, 100),
              layer(true, LayerKind::Image, "sky.jpg", 0),
              layer(true, LayerKind::Image, "gone.jpg", 100),
              layer(true, LayerKind::Image, "sky.jpg", 50)};
  EXPECT_EQ(render::look_layer(r, inputs, true, false), std::optional<size_t>(5));
  EXPECT_EQ(render::look_layer(r, inputs, false, false), std::nullopt);
  EXPECT_EQ(render::look_layer(r, inputs, true, true), std::nullopt);
  EXPECT_EQ(render::look_layer(r, {}, true, false), std::nullopt);

  // Applied before the layer or in the output pass, the look gives the same picture.
  GpuTex src = test::upload(4, 1, ramp(4, 1));
  Recipe plain;
  plain.profile = Profile::Vivid;
  r.profile = Profile::Vivid;
  auto with_layer = test::read(
      engine().render(src, true, r, inputs, sized(4, 1), gpu::TextureFormat::Rgba32Float, false));
  auto without = test::read(engine().render(src, true, plain, inputs, sized(4, 1),
                                            gpu::TextureFormat::Rgba32Float, false));
  auto untoned = test::read(engine().render(src, false, plain, inputs, sized(4, 1),
                                            gpu::TextureFormat::Rgba32Float, false));
  test::expect_near_all(with_layer, without, 2e-3);
  EXPECT_GT(std::fabs(without[4] - untoned[4]), 0.01f);  // the look does change the picture
}

TEST(Render, DcpLatticeReplacesTheBuiltInLook) {
  // An identity lattice: each entry holds its own encoded coordinates.
  const int n = 2;
  std::vector<float> strip;
  for (int g = 0; g < n; ++g)
    for (int b = 0; b < n; ++b)
      for (int r = 0; r < n; ++r) strip.insert(strip.end(), {float(r), float(g), float(b), 1});
  RenderInputs inputs;
  inputs.dcp_luts.emplace("cam.dcp", LutTex{test::upload(n * n, n, strip), uint32_t(n)});
  GpuTex src = test::upload(2, 1, {0.18f, 0.18f, 0.18f, 1, 0.3f, 0.2f, 0.1f, 1});
  auto shot = [&](Profile p, std::optional<std::string> asset, const RenderInputs& in) {
    Recipe r;
    r.profile = p;
    r.profileAsset = std::move(asset);
    return test::read(
        engine().render(src, true, r, in, sized(2, 1), gpu::TextureFormat::Rgba32Float, false));
  };
  auto dcp = shot(Profile::Vivid, "cam.dcp", inputs);
  auto linear = shot(Profile::Linear, std::nullopt, {});
  test::expect_near_all(dcp, linear, 2e-3);
  // Without the lattice among the inputs the profile's own look applies.
  test::expect_near_all(shot(Profile::Vivid, "cam.dcp", {}), shot(Profile::Vivid, std::nullopt, {}),
                        0);
  EXPECT_GT(std::fabs(dcp[4] - shot(Profile::Vivid, std::nullopt, {})[4]), 0.01f);
}

TEST(Render, OverlayMaskChoice) {
  Mask empty, one;
  one.nodes.emplace_back();
  Recipe r;
  r.edits.resize(2);
  r.edits[1].mask = one;
  r.layers.resize(1);
  r.layers[0].mask = one;
  RenderOptions o;
  EXPECT_EQ(render::overlay_mask(r, o), nullptr);  // not asked for
  o.mask_overlay = true;
  EXPECT_EQ(render::overlay_mask(r, o), &*r.edits[1].mask);
  o.mask = empty;
  EXPECT_EQ(render::overlay_mask(r, o), nullptr);
  r.edits[1].mask.reset();
  o.mask.reset();
  EXPECT_EQ(render::overlay_mask(r, o), &*r.layers[0].mask);

  // No mask with nodes anywhere: the plain output in the requested format.
  GpuTex src = test::upload(2, 2, ramp(2, 2));
  GpuTex out = engine().render(
      src, false, Recipe{}, {},
      [] {
        RenderOptions x = sized(2, 2);
        x.mask_overlay = true;
        return x;
      }(),
      gpu::TextureFormat::Rgba32Float, false);
  EXPECT_EQ(out.format, gpu::TextureFormat::Rgba32Float);
}

}  // namespace
}  // namespace quenlory

namespace quenlory {
namespace {

TEST(Render, EngineOnAWrappedDevice) {
  test::engine().device.queue().submit(test::engine().device.create_command_encoder("x").finish());
  auto device = gpu::Device::wrap_current("window");
  ASSERT_TRUE(device.ok()) << device.error().message;
  Engine e = Engine::from_device(*device, device->queue());
  GpuTex src = upload_rgba16f(e.device, e.queue, 1, 1, std::vector<float>{1, 1, 1, 1});
  RenderOptions o;
  o.width = o.height = 1;
  auto px =
      e.read_rgba_f32(e.render(src, false, Recipe{}, {}, o, gpu::TextureFormat::Rgba8Unorm, false));
  ASSERT_TRUE(px.ok());
  EXPECT_EQ(*px, (std::vector<float>{1, 1, 1, 1}));
}

}  // namespace
}  // namespace quenlory

namespace quenlory {
namespace {

TEST(Render, WorkerEngineOnASharedDevice) {
  auto shared = test::engine().device.create_shared("worker");
  ASSERT_TRUE(shared.ok()) << shared.error().message;
  std::vector<float> got;
  // The worker owns its device, so it is dropped on the thread that used it.
  std::thread worker([&got, device = std::move(*shared)]() mutable {
    gpu::Queue queue = device.queue();
    Engine e = Engine::from_device(std::move(device), std::move(queue));
    GpuTex src =
        upload_rgba16f(e.device, e.queue, 2, 1, std::vector<float>{1, 0, 0, 1, 0, 1, 0, 1});
    RenderOptions o;
    o.width = 2;
    o.height = 1;
    o.space = 4;
    auto px = e.read_rgba_f32(
        e.render(src, false, Recipe{}, {}, o, gpu::TextureFormat::Rgba8Unorm, false));
    if (px.ok()) got = *px;
  });
  // The main thread's engine keeps working meanwhile.
  GpuTex mine = test::upload(1, 1, {0.5f, 0.5f, 0.5f, 1});
  EXPECT_EQ(test::read(mine)[0], 0.5f);
  worker.join();
  EXPECT_EQ(got, (std::vector<float>{1, 0, 0, 1, 0, 1, 0, 1}));
}

}  // namespace
}  // namespace quenlory
