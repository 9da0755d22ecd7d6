// The GPU layer on the machine's EGL device (llvmpipe where there is no GPU):
// orientation of uploads, passes and read-backs, pipeline errors, switches.
#include <gtest/gtest.h>

#include <epoxy/egl.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "gpu/device.h"
#include "gpu/switches.h"

namespace quenlory::gpu {
namespace {

// Each request is polled once and its result dereferenced straight away, so both have to be
// complete at the first poll.
Device make_device() {
  auto adapter = *Instance().request_adapter({}).poll();
  EXPECT_TRUE(adapter.has_value());
  auto device = *adapter->request_device({"test", {}}).poll();
  EXPECT_TRUE(device.ok()) << device.error().message;
  return *device;
}

// Vertices 0, 1, 2 land at (-1,-1), (3,-1), (-1,3): one triangle that covers the whole target
// without a vertex buffer. The uv is flipped against y, so the clip-space top, where y is 1,
// samples v = 0, the first uploaded row.
constexpr const char* kShader = R"(
struct VsOut { vec4 pos; vec2 uv; };
layout(binding = 0) uniform sampler2D t_src;
VsOut vs_main(uint vid) {
  float x = float((vid << 1u) & 2u);
  float y = float(vid & 2u);
  VsOut o;
  o.pos = vec4(2.0 * x - 1.0, 2.0 * y - 1.0, 0.0, 1.0);
  o.uv = vec2(x, 1.0 - y);
  return o;
}
vec4 fs_main(VsOut v) { return texture(t_src, v.uv); }
)";

// Member order matters: the sampler is created from device, and pl is built from layout.
// Destruction runs in reverse, so the device goes last.
struct Rig {
  Device device = make_device();
  // Bindings 2 and 3 have to agree with the bind group entries made in pass() and in the tests;
  // the shader itself declares one combined sampler at binding 0.
  BindGroupLayout layout{"bgl",
                         {{2, BindingType::FilteringSampler}, {3, BindingType::FloatTexture2D}}};
  PipelineLayout pl{"pl", {layout}};
  ShaderModule module{"copy", kShader};
  Sampler sampler = device.create_sampler({});

  // Copy source lets read() fetch the result, and texture binding lets one pass's target be the
  // source of the next.
  Texture target(uint32_t w, uint32_t h) {
    return device.create_texture({"t", w, h, 1, 1, 1, TextureFormat::Rgba8Unorm,
                                  texture_usage::kRenderAttachment | texture_usage::kCopySrc |
                                      texture_usage::kTextureBinding});
  }
  // An RGBA8 picture to sample, w x h bytes rows from the top.
  Texture picture(uint32_t w, uint32_t h, const std::vector<uint8_t>& px) {
    Texture t = device.create_texture({"src", w, h, 1, 1, 1, TextureFormat::Rgba8Unorm,
                                       texture_usage::kCopyDst | texture_usage::kTextureBinding});
    device.queue().write_texture(t, px, w * 4, w, h);
    return t;
  }
  GpuResult<RenderPipeline> copy() {
    return device.create_render_pipeline(
        {"copy", &pl, &module, "vs_main", "fs_main", TextureFormat::Rgba8Unorm});
  }
  // A 4 x 3 picture of these bytes to read and copy from.
  Texture source(const std::vector<uint8_t>& px) {
    Texture t = device.create_texture({"src", 4, 3, 1, 1, 1, TextureFormat::Rgba8Unorm,
                                       texture_usage::kCopyDst | texture_usage::kCopySrc |
                                           texture_usage::kTextureBinding |
                                           texture_usage::kRenderAttachment});
    device.queue().write_texture(t, px, 16, 4, 3);
    return t;
  }
  // By default the target is cleared to transparent black and drawn in full. With keep, what lies
  // outside area stays as it was.
  void pass(CommandEncoder& enc, const RenderPipeline& p, const Texture& src, const Texture& dst,
            bool keep = false, std::optional<PixelRect> area = std::nullopt) {
    // The views and the bind group end with this function, before the caller submits, so the
    // recorded pass must not depend on these locals.
    TextureView sv = src.create_view(), dv = dst.create_view();
    BindGroup g = device.create_bind_group(
        {"g", &layout, {{2, nullptr, &sampler, nullptr}, {3, nullptr, nullptr, &sv}}});
    RenderPass rp = enc.begin_render_pass({"copy", &dv, {0, 0, 0, 0}, keep, area});
    rp.set_pipeline(p);
    rp.set_bind_group(0, g);
    rp.draw(3, 1);
    rp.end();
  }
  std::vector<uint8_t> read(const Texture& t) {
    // Rounds the row up to a multiple of 256 bytes for the copy: a width of 65 gives 260 and then
    // 512, a width of 4 gives 16 and then 256.
    uint32_t row = t.width() * 4, padded = (row + 255) & ~255u;
    Buffer b = device.create_buffer(
        {"rb", uint64_t(padded) * t.height(), buffer_usage::kMapRead | buffer_usage::kCopyDst});
    CommandEncoder enc = device.create_command_encoder("rb");
    enc.copy_texture_to_buffer(t, b, padded, t.height());
    device.queue().submit(enc.finish());
    // Starts as Error, so a callback that never runs counts as a failed map.
    MapStatus status = MapStatus::Error;
    // The callback writes to a local by reference, so it has to run before read() returns; the
    // poll(true) below is there to bring that about.
    b.map_async([&](MapStatus s) { status = s; });
    device.poll(true);
    std::vector<uint8_t> out;
    // A failed map yields an empty vector, which no expected picture here equals, so the caller's
    // comparison fails.
    if (status != MapStatus::Success) return out;
    auto m = b.mapped_range();
    // Keeps the first row bytes of each padded row. The copy has to finish before unmap() ends
    // access to the range.
    for (uint32_t y = 0; y < t.height(); ++y)
      out.insert(out.end(), m.begin() + y * padded, m.begin() + y * padded + row);
    b.unmap();
    return out;
  }
};

// All four texels differ, so a flip along either axis shows up. Checking only the second target
// would miss a flip made by both passes, as the two would cancel out.
TEST(Gpu, PicturesKeepTheirTopRowThroughPassesAndReadBack) {
  Rig rig;
  // Top row red, green; bottom row blue, white.
  const std::vector<uint8_t> px = {255, 0, 0,   255, 0,   255, 0,   255,
                                   0,   0, 255, 255, 255, 255, 255, 255};
  Texture src = rig.picture(2, 2, px);
  auto pipeline = rig.copy();
  ASSERT_TRUE(pipeline.ok()) << pipeline.error().message;
  Texture a = rig.target(2, 2), b = rig.target(2, 2);
  CommandEncoder enc = rig.device.create_command_encoder("two");
  rig.pass(enc, *pipeline, src, a);
  rig.pass(enc, *pipeline, a, b);
  // The count has to be compared before read() is called, because read() submits work of its own.
  uint64_t before = rig.device.stats().submissions;
  rig.device.queue().submit(enc.finish());
  EXPECT_EQ(rig.device.stats().submissions, before + 1);
  EXPECT_EQ(rig.read(a), px);  // one pass alone must not flip either
  EXPECT_EQ(rig.read(b), px);
}

// The vertex stage's extra function reads the picture once and hands the
// fragments one texel of it: every pixel gets that texel.
TEST(Gpu, VertexExtraHandsFlatValuesToEveryPixel) {
  Rig rig;
  // The same text has to work for both stages, so picked is an output under QUENLORY_VERTEX and an
  // input otherwise. The term multiplied by 0.0 adds nothing to the colour but keeps t_src and
  // v.uv in use in the fragment function.
  ShaderModule module{"flat", std::string(kShader) + R"(
#ifdef QUENLORY_VERTEX
flat out vec4 picked;
void pick() { picked = texelFetch(t_src, ivec2(1, 0), 0); }
#define QUENLORY_VERTEX_EXTRA pick
#else
flat in vec4 picked;
#endif
vec4 fs_flat(VsOut v) { return picked + 0.0 * texture(t_src, v.uv); }
)"};
  // Texel (1, 0) is the second of the top row: 10, 20, 30, 40. Its alpha is not 255, so the test
  // also shows that alpha is carried through.
  const std::vector<uint8_t> px = {255, 0, 0,   255, 10,  20,  30,  40,
                                   0,   0, 255, 255, 255, 255, 255, 255};
  Texture src = rig.picture(2, 2, px);
  auto pipeline = rig.device.create_render_pipeline(
      {"flat", &rig.pl, &module, "vs_main", "fs_flat", TextureFormat::Rgba8Unorm});
  ASSERT_TRUE(pipeline.ok()) << pipeline.error().message;
  // Sized differently from the 2 x 2 source, so the six equal pixels cannot come from a plain
  // copy.
  Texture out = rig.target(3, 2);
  CommandEncoder enc = rig.device.create_command_encoder("flat");
  rig.pass(enc, *pipeline, src, out);
  rig.device.queue().submit(enc.finish());
  std::vector<uint8_t> want;
  for (int i = 0; i < 6; ++i) want.insert(want.end(), {10, 20, 30, 40});
  EXPECT_EQ(rig.read(out), want);
}

// A row of 65 texels takes 260 bytes and is padded to 512 for the copy, so read() has to drop 252
// bytes after each row.
TEST(Gpu, ReadBackStripsRowPadding) {
  Rig rig;
  Texture t = rig.device.create_texture({"odd", 65, 3, 1, 1, 1, TextureFormat::Rgba8Unorm,
                                         texture_usage::kCopyDst | texture_usage::kCopySrc});
  std::vector<uint8_t> px(65 * 3 * 4);
  // Successive rows start 260 bytes apart, which shifts the pattern by 260 * 7 mod 256 = 28, so
  // swapped or displaced rows do not match.
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7);
  rig.device.queue().write_texture(t, px, 65 * 4, 65, 3);
  EXPECT_EQ(rig.read(t), px);
}

// 4 x 3 pictures whose texels all differ; the second is the first plus 100.
std::vector<uint8_t> numbered(uint8_t offset) {
  // Offset 0 gives bytes 0 to 47 and offset 100 gives 100 to 147. The ranges do not overlap, so
  // each byte tells which picture it came from.
  std::vector<uint8_t> px(4 * 3 * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(offset + i);
  return px;
}

// The texels of a inside r (4 wide pictures), b elsewhere.
std::vector<uint8_t> inside_of(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                               const PixelRect& r) {
  // The upper bounds are clipped to 4 x 3: {3, 1, 9, 9} leaves texels (3, 1) and (3, 2), while {5,
  // 5, 1, 1} starts past the bound and leaves b unchanged.
  std::vector<uint8_t> out = b;
  for (uint32_t y = r.y; y < std::min(r.y + r.height, 3u); ++y)
    for (uint32_t x = r.x; x < std::min(r.x + r.width, 4u); ++x)
      for (uint32_t k = 0; k < 4; ++k) out[(y * 4 + x) * 4 + k] = a[(y * 4 + x) * 4 + k];
  return out;
}

TEST(Gpu, AreaPassesAndCopiesTouchOnlyTheirRectangle) {
  Rig rig;
  auto pipeline = rig.copy();
  ASSERT_TRUE(pipeline.ok()) << pipeline.error().message;
  const auto pa = numbered(0), pb = numbered(100);
  Texture a = rig.target(4, 3), b = rig.target(4, 3);
  Texture src_a = rig.source(pa), src_b = rig.source(pb);
  // In turn: a block touching the top edge, the full bottom row, one running over the right and
  // bottom edges, one of zero width, and one wholly outside. The first two are not symmetric in y,
  // so a rectangle counted from the bottom would fail.
  const PixelRect cases[] = {{1, 0, 2, 2}, {0, 2, 4, 1}, {3, 1, 9, 9}, {0, 0, 0, 3}, {5, 5, 1, 1}};
  for (const PixelRect& r : cases) {
    SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.width << "x" << r.height);
    CommandEncoder enc = rig.device.create_command_encoder("area");
    // Redraws the whole target from src_b, which wipes out the previous case's result; the same
    // goes for b below.
    rig.pass(enc, *pipeline, src_b, a);
    rig.pass(enc, *pipeline, src_a, a, true, r);  // kept outside r
    rig.pass(enc, *pipeline, src_b, b);
    // The copy takes the same rectangle as the area pass, overhanging and empty ones included, and
    // has to give the same picture.
    enc.copy_texture_to_texture(src_a, b, r);
    rig.device.queue().submit(enc.finish());
    EXPECT_EQ(rig.read(a), inside_of(pa, pb, r));
    EXPECT_EQ(rig.read(b), inside_of(pa, pb, r));
  }
  // Without keep the rest is cleared, as before.
  CommandEncoder enc = rig.device.create_command_encoder("clear");
  rig.pass(enc, *pipeline, src_a, a, false, PixelRect{1, 1, 1, 1});
  rig.device.queue().submit(enc.finish());
  // Only texel (1, 1), bytes 20 to 23, comes from src_a; the clear reaches beyond the area, so all
  // other bytes are 0.
  EXPECT_EQ(rig.read(a), inside_of(pa, std::vector<uint8_t>(pa.size(), 0), {1, 1, 1, 1}));
}

TEST(Gpu, ScissorRectsOfOnePassEachDrawOnlyTheirRectangle) {
  Rig rig;
  auto pipeline = rig.copy();
  ASSERT_TRUE(pipeline.ok()) << pipeline.error().message;
  const auto pa = numbered(0), pb = numbered(100);
  Texture src_a = rig.source(pa), src_b = rig.source(pb);
  // Two rectangles drawn in one pass kept outside them; the second cut by
  // the target's edge or empty.
  const PixelRect cases[][2] = {
      {{0, 0, 1, 1}, {2, 1, 2, 2}}, {{1, 0, 2, 3}, {3, 2, 5, 5}}, {{0, 1, 4, 1}, {0, 0, 0, 2}}};
  for (const auto& rs : cases) {
    Texture t = rig.target(4, 3);
    TextureView av = src_a.create_view(), tv = t.create_view();
    BindGroup g = rig.device.create_bind_group(
        {"g", &rig.layout, {{2, nullptr, &rig.sampler, nullptr}, {3, nullptr, nullptr, &av}}});
    CommandEncoder enc = rig.device.create_command_encoder("scissor");
    // Gives the kept pass below known contents, so pixels outside both rectangles must still equal
    // pb.
    rig.pass(enc, *pipeline, src_b, t);
    RenderPass rp = enc.begin_render_pass({"copy", &tv, {0, 0, 0, 0}, true, PixelRect{0, 0, 4, 3}});
    // Set once, before any pipeline, and it has to stay in force across both set_pipeline calls in
    // the loop.
    rp.set_bind_group(0, g);
    for (const PixelRect& r : rs) {
      rp.set_pipeline(*pipeline);
      // Replaces the previous rectangle rather than narrowing it: the pairs here are disjoint, so
      // an intersection would leave the second draw with nothing.
      rp.set_scissor_rect(r);
      rp.draw(3, 1);
    }
    rp.end();
    rig.device.queue().submit(enc.finish());
    std::vector<uint8_t> want = pb;
    // Visits only pixels of the target, so {3, 2, 5, 5} counts for texel (3, 2) alone and the
    // zero-width rectangle matches none.
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 4; ++x)
        for (const PixelRect& r : rs)
          if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
            std::copy_n(pa.begin() + (y * 4 + x) * 4, 4, want.begin() + (y * 4 + x) * 4);
    EXPECT_EQ(rig.read(t), want) << rs[0].x << "," << rs[0].y << " and " << rs[1].x << ","
                                 << rs[1].y;
  }
}

// A pass with further colour targets writes each output into its own
// target, inside the pass's area when it has one, and the pass after it
// draws into its own target alone again.
TEST(Gpu, ColourTargetsOfOnePassEachGetTheirOutput) {
  Rig rig;
  // The three outputs differ for the same sample, so targets bound in the wrong order would be
  // noticed.
  ShaderModule module{"three", std::string(kShader) + R"(
void fs_three(VsOut v, out vec4 c[3]) {
  vec4 s = texture(t_src, v.uv);
  c[0] = s;
  c[1] = s.bgra;
  c[2] = vec4(1.0) - s;
}
)"};
  RenderPipelineDescriptor d{"three",   &rig.pl,    &module,
                             "vs_main", "fs_three", TextureFormat::Rgba8Unorm};
  // Has to match the pass below: its main target v0 plus the two in more_targets.
  d.colour_targets = 3;
  auto three = rig.device.create_render_pipeline(d);
  ASSERT_TRUE(three.ok()) << three.error().message;
  auto copy = rig.copy();
  ASSERT_TRUE(copy.ok()) << copy.error().message;
  const auto pa = numbered(0), pb = numbered(100);
  std::vector<uint8_t> swapped = pa, inverse = pa;
  // Works out on the CPU what the shader writes: the first texel 0, 1, 2, 3 becomes 2, 1, 0, 3
  // when swapped and 255, 254, 253, 252 when inverted, alpha included.
  for (size_t i = 0; i < pa.size(); i += 4) {
    std::swap(swapped[i], swapped[i + 2]);
    for (size_t k = 0; k < 4; ++k) inverse[i + k] = uint8_t(255 - pa[i + k]);
  }
  Texture src = rig.source(pa), other = rig.source(pb);
  for (const std::optional<PixelRect>& area :
       {std::optional<PixelRect>{}, std::optional<PixelRect>{PixelRect{1, 1, 2, 2}}}) {
    Texture t0 = rig.target(4, 3), t1 = rig.target(4, 3), t2 = rig.target(4, 3),
            after = rig.target(4, 3);
    TextureView sv = src.create_view(), v0 = t0.create_view(), v1 = t1.create_view(),
                v2 = t2.create_view();
    BindGroup g = rig.device.create_bind_group(
        {"g", &rig.layout, {{2, nullptr, &rig.sampler, nullptr}, {3, nullptr, nullptr, &sv}}});
    CommandEncoder enc = rig.device.create_command_encoder("three");
    RenderPassDescriptor pd{"three", &v0, {0, 0, 0, 0}, false, area};
    pd.more_targets = {&v1, &v2};
    RenderPass rp = enc.begin_render_pass(pd);
    rp.set_pipeline(*three);
    rp.set_bind_group(0, g);
    rp.draw(3, 1);
    rp.end();
    // Recorded in the same encoder right after the three-target pass, from a picture with other
    // bytes, so drawing into t0 by mistake would spoil the check on it.
    rig.pass(enc, *copy, other, after);
    rig.device.queue().submit(enc.finish());
    const std::vector<uint8_t> none(pa.size(), 0);
    // The pass does not keep old contents, so with an area each of the three targets must be zero
    // outside it.
    const auto want = [&](const std::vector<uint8_t>& all) {
      return area ? inside_of(all, none, *area) : all;
    };
    EXPECT_EQ(rig.read(t0), want(pa));
    EXPECT_EQ(rig.read(t1), want(swapped));
    EXPECT_EQ(rig.read(t2), want(inverse));
    EXPECT_EQ(rig.read(after), pb);
  }
}

TEST(Gpu, CompileErrorsNameThePassAndCarryTheLog) {
  Rig rig;
  // Nothing calls oops and both entry points are valid, yet the undefined name has to make the
  // whole pipeline fail.
  ShaderModule bad{"broken", std::string(kShader) + "vec4 oops() { return undefined_name; }\n"};
  auto p = rig.device.create_render_pipeline(
      {"broken", &rig.pl, &bad, "vs_main", "fs_main", TextureFormat::Rgba8Unorm});
  ASSERT_FALSE(p.ok());
  EXPECT_NE(p.error().message.find("broken: GLSL 4.30"), std::string::npos) << p.error().message;
  EXPECT_NE(p.error().message.find("undefined_name"), std::string::npos) << p.error().message;
}

TEST(Gpu, SwitchesLowerTheLimitAndHideTheAdapter) {
  // Has to come before make_device(), whose limits are then expected to show the cap.
  switches::set_max_texture_dimension(4096);
  Device d = make_device();
  EXPECT_EQ(d.limits().max_texture_dimension_2d, 4096u);
  switches::set_no_adapter(true);
  EXPECT_FALSE(Instance().request_adapter({}).poll()->has_value());
  // Goes back to the environment's values, so the check below needs QUENLORY_GPU_NO_ADAPTER to be
  // unset, empty or "0". The switches are shared by the whole process, and later tests would
  // otherwise inherit them.
  switches::reset();
  EXPECT_TRUE(Instance().request_adapter({}).poll()->has_value());
}

TEST(Gpu, DeviceRequestAboveTheAdapterFails) {
  auto adapter = *Instance().request_adapter({}).poll();
  ASSERT_TRUE(adapter.has_value());
  Limits want;
  // One more than this adapter's own limit, so the request is too large on whatever machine runs
  // the test.
  want.max_texture_dimension_2d = adapter->limits().max_texture_dimension_2d + 1;
  auto d = *adapter->request_device({"big", want}).poll();
  ASSERT_FALSE(d.ok());
  EXPECT_NE(d.error().message.find("max_texture_dimension_2d"), std::string::npos)
      << d.error().message;
}

TEST(Gpu, ForcedMapFailureReportsAnError) {
  Rig rig;
  Buffer b = rig.device.create_buffer({"rb", 256, buffer_usage::kMapRead | buffer_usage::kCopyDst});
  switches::set_fail_buffer_map(true);
  // Starts as the opposite of the expected value, so a callback that never runs fails the test.
  MapStatus status = MapStatus::Success;
  b.map_async([&](MapStatus s) { status = s; });
  rig.device.poll(true);
  // Needed before other tests run, since read() depends on mapping succeeding.
  switches::reset();
  EXPECT_EQ(status, MapStatus::Error);
  EXPECT_TRUE(b.mapped_range().empty());
}

}  // namespace
}  // namespace quenlory::gpu

namespace quenlory::gpu {
namespace {

TEST(Gpu, WrapsTheCurrentContext) {
  Device owner = make_device();  // its context is current now
  owner.queue().submit(owner.create_command_encoder("touch").finish());
  auto wrapped = Device::wrap_current("window");
  ASSERT_TRUE(wrapped.ok()) << wrapped.error().message;
  EXPECT_GT(wrapped->limits().max_texture_dimension_2d, 0u);
  Texture t = wrapped->create_texture(
      {"w", 1, 1, 1, 1, 1, TextureFormat::Rgba8Unorm, texture_usage::kCopyDst});
  // GL never uses 0 as the name of a texture object, so a nonzero name shows that one was created.
  EXPECT_NE(t.gl_name(), 0u);

  // Fetched while a context is still current; afterwards eglGetCurrentDisplay would return
  // EGL_NO_DISPLAY.
  EGLDisplay d = eglGetCurrentDisplay();
  // Releases the context from this thread, which leaves wrap_current nothing to wrap, and it has
  // to report an error.
  eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  EXPECT_FALSE(Device::wrap_current("none").ok());
}

}  // namespace
}  // namespace quenlory::gpu
