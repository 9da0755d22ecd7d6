// Maps and landmarks are brought into the working frame: a framed render of
// a photo equals the render of the photo framed beforehand.
#include "engine/framed_inputs.h"
#include "engine/geometry.h"
#include "engine/uniforms.h"
#include "special/body_pass.h"
#include "special_faces.h"
#include "tool_math.h"

namespace quenlory {
namespace {

using test::engine;

struct Scene {
  uint32_t w = 48, h = 32;
  std::vector<float> px;
  std::vector<uint8_t> subject, depth;
};

Scene portrait(uint32_t k = 1) {
  Scene s;
  s.w *= k;
  s.h *= k;
  for (uint32_t y = 0; y < s.h; ++y)
    for (uint32_t x = 0; x < s.w; ++x) {
      const float dx = (float(x) / k - 30) / 9, dy = (float(y) / k - 14) / 12;
      const bool in = dx * dx + dy * dy < 1;
      const float t = 0.05f + 0.03f * float((x * 5 + y * 3) % 7);
      s.px.insert(s.px.end(), in ? std::initializer_list<float>{0.7f, 0.5f, 0.4f, 1}
                                 : std::initializer_list<float>{t, t * 1.2f, t * 0.8f, 1});
      s.subject.push_back(in ? 255 : 0);
      s.depth.push_back(in ? 40 : uint8_t(120 + x * 2 / k));
    }
  return s;
}

// The picture seen through the geometry, texel by texel (whole-texel frames).
template <typename T>
std::vector<T> frame(const std::vector<T>& src, uint32_t sw, uint32_t sh, size_t ch,
                     const Geometry& g, uint32_t W, uint32_t H) {
  std::vector<T> out;
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      const auto [u, v] = geometry::out_to_source(g, sw, sh, (x + 0.5f) / W, (y + 0.5f) / H);
      const uint32_t sx = std::min(uint32_t(u * sw), sw - 1),
                     sy = std::min(uint32_t(v * sh), sh - 1);
      for (size_t c = 0; c < ch; ++c) out.push_back(src[(size_t(sy) * sw + sx) * ch + c]);
    }
  return out;
}

std::vector<float> render(const GpuTex& src, const Recipe& r, const RenderInputs& in, uint32_t W,
                          uint32_t H) {
  RenderOptions o;
  o.width = W;
  o.height = H;
  GpuTex out = engine().render(src, false, r, in, o, gpu::TextureFormat::Rgba16Float, true);
  return test::read(out);
}

TEST(FramedInputs, CroppedQuarterTurnEqualsThePhotoFramedBeforehand) {
  const Scene s = portrait();
  Recipe r;
  r.edits.push_back(test::edit_of("face", R"({"light": 60, "eyeSize": 40})"));
  r.edits.push_back(test::edit_of("bokeh", R"({"amount": 70})"));
  Geometry g;
  g.quarter = 1;
  g.crop = {0.25f, 0.125f, 0.5f, 0.75f};  // of the turned 32 x 48 frame: 16 x 36
  const uint32_t W = 16, H = 36;
  const auto face = test::synthetic_face(30.0f / 48, 12.0f / 32, 0.2f);

  RenderInputs in;
  in.maps[Aux::Subject] = engine().upload_gray8(s.w, s.h, s.subject);
  in.maps[Aux::Depth] = engine().upload_gray8(s.w, s.h, s.depth);
  in.faces = {face};
  r.geometry = g;
  const auto framed = render(test::upload(s.w, s.h, s.px), r, in, W, H);

  RenderInputs pre;
  pre.maps[Aux::Subject] = engine().upload_gray8(W, H, frame(s.subject, s.w, s.h, 1, g, W, H));
  pre.maps[Aux::Depth] = engine().upload_gray8(W, H, frame(s.depth, s.w, s.h, 1, g, W, H));
  auto& f = pre.faces.emplace_back();
  for (const auto& p : face) {
    const auto [x, y] = geometry::source_to_out(g, s.w, s.h, p[0], p[1]);
    f.push_back({x, y});
  }
  r.geometry = Geometry{};
  const auto plain = render(test::upload(W, H, frame(s.px, s.w, s.h, 4, g, W, H)), r, pre, W, H);
  test::expect_near_all(framed, plain, 4e-3f);

  // Without the framing the retouch lands elsewhere: the two differ.
  RenderInputs unframed;
  unframed.maps[Aux::Subject] = engine().upload_gray8(W, H, std::vector<uint8_t>(W * H, 0));
  unframed.faces = {face};
  const auto wrong =
      render(test::upload(W, H, frame(s.px, s.w, s.h, 4, g, W, H)), r, unframed, W, H);
  float most = 0;
  for (size_t i = 0; i < wrong.size(); ++i) most = std::max(most, std::fabs(wrong[i] - plain[i]));
  EXPECT_GT(most, 0.02f);
}

// The body tool looks for its people in the framed map, which this render's
// own passes make, and remembers what it found there.
TEST(FramedInputs, BodyFindsItsPeopleInTheFramedMap) {
  passes::body_pass::clear_people_cache();
  const Scene s = portrait(4);
  Recipe r;
  r.edits.push_back(test::edit_of("body", R"({"shape": 80})"));
  Geometry g;
  g.crop = {0.125f, 0.0f, 0.75f, 1.0f};
  const uint32_t W = 144, H = 128;
  RenderInputs in;
  in.maps[Aux::Subject] = engine().upload_gray8(s.w, s.h, s.subject);
  r.geometry = g;
  const auto framed = render(test::upload(s.w, s.h, s.px), r, in, W, H);

  const auto framed_px = frame(s.px, s.w, s.h, 4, g, W, H);
  RenderInputs pre;
  pre.maps[Aux::Subject] = engine().upload_gray8(W, H, frame(s.subject, s.w, s.h, 1, g, W, H));
  r.geometry = Geometry{};
  const auto plain = render(test::upload(W, H, framed_px), r, pre, W, H);
  const auto untouched = render(test::upload(W, H, framed_px), Recipe{}, pre, W, H);
  float bent = 0, gap = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    bent = std::max(bent, std::fabs(plain[i] - untouched[i]));
    gap = std::max(gap, std::fabs(framed[i] - plain[i]));
  }
  EXPECT_GT(bent, 0.05f) << "the body edit changed nothing";
  EXPECT_LT(gap, 4e-3f);
}

TEST(FramedInputs, FramedMapsAreKeptPerMapAndGeometry) {
  Engine& e = engine();
  GpuTex map = e.upload_gray8(8, 4, std::vector<uint8_t>(32, 200));
  Geometry g;
  g.quarter = 2;
  PassUniforms geo;
  const auto b = uniforms::pack_geometry(g, 8, 4);
  geo.p0 = b[0], geo.p1 = b[1], geo.p2 = b[2], geo.p3 = b[3];
  RenderInputs in;
  in.maps[Aux::Person] = map.share();
  auto enc = e.device.create_command_encoder("test");
  auto first = framed_inputs(e, enc, in, g, geo, 8, 4, 8, 4);
  auto again = framed_inputs(e, enc, in, g, geo, 8, 4, 8, 4);
  ASSERT_TRUE(first && again);
  EXPECT_EQ(first->maps.at(Aux::Person).texture.gl_name(),
            again->maps.at(Aux::Person).texture.gl_name());
  g.quarter = 0;
  EXPECT_FALSE(framed_inputs(e, enc, in, g, identity_geo(), 8, 4, 8, 4));
  e.queue.submit(enc.finish());
  // A smaller map stays at its own density.
  EXPECT_EQ(framed_map_size(Geometry{}, 4, 8, 4, 16, 8), (std::pair<uint32_t, uint32_t>(4, 2)));
}

}  // namespace
}  // namespace quenlory

namespace quenlory {
namespace {

TEST(SpecialChains, SecondRenderTakesEveryTargetFromThePool) {
  // Maps at half the picture's size, as the AI makes them for large photos.
  const Scene s = portrait(16), m = portrait(8);
  RenderInputs in;
  in.maps[Aux::Subject] = engine().upload_gray8(m.w, m.h, m.subject);
  in.maps[Aux::Depth] = engine().upload_gray8(m.w, m.h, m.depth);
  in.maps[Aux::Skin] = engine().upload_gray8(m.w, m.h, m.subject);
  in.pictures["ref.jpg"] = engine().upload_rgba8(1, 1, std::vector<uint8_t>{90, 120, 200, 255});
  // Skin and background end in passes that read the picture and three
  // helpers of its size, more than the pool keeps of one size; so does
  // starlight below about 1000 pixels, where its halo is not shrunk.
  const char* recipes[][2] = {
      {"studio", R"({"amount": 60, "background": 40, "gobo": "leaves"})"},
      {"bokeh", R"({"amount": 80})"},
      {"mystical", R"({"amount": 60})"},
      {"glow", R"({"amount": 60, "type": "orton"})"},
      {"neon", R"({"amount": 60})"},
      {"blur", R"({"amount": 60, "type": "twist"})"},
      {"match", R"({"asset": "ref.jpg"})"},
  };
  GpuTex src = test::upload(s.w, s.h, s.px);
  for (const auto& [tool, json] : recipes) {
    Recipe r;
    r.edits.push_back(test::edit_of(tool, json));
    render(src, r, in, s.w, s.h);
    const auto before = engine().device.stats().textures_created;
    render(src, r, in, s.w, s.h);
    // The display target is the only new texture.
    EXPECT_EQ(engine().device.stats().textures_created - before, 1u) << tool;
  }
}

}  // namespace
}  // namespace quenlory

namespace quenlory {
namespace {

// A mask the overlay shows from outside the recipe (a layer's mask shown over
// the layers below it) sees its object picture framed like the recipe's own.
TEST(FramedInputs, ShownObjectMaskOutsideTheRecipeIsFramed) {
  const Scene s = portrait();
  Mask m;
  MaskNode n;
  n.shape.v = MaskShape::Object{{}, "cup"};
  m.nodes.push_back(n);
  RenderInputs in;
  in.pictures.emplace("cup", engine().upload_gray8(s.w, s.h, s.subject));
  Recipe own;
  own.geometry.crop = {0.5f, 0.0f, 0.5f, 1.0f};
  Edit e = test::edit_of("light", R"({"exposure": 0})");
  e.mask = m;
  own.edits.push_back(e);
  Recipe bare;
  bare.geometry = own.geometry;
  const uint32_t W = 24, H = 32;
  const auto shown = [&](const Recipe& r, const std::optional<Mask>& mask) {
    RenderOptions o;
    o.width = W;
    o.height = H;
    o.mask_overlay = true;
    o.mask = mask;
    GpuTex out = engine().render(test::upload(s.w, s.h, s.px), false, r, in, o,
                                 gpu::TextureFormat::Rgba16Float, true);
    return test::read(out);
  };
  test::expect_near_all(shown(bare, m), shown(own, std::nullopt), 1.5f / 255);
}

}  // namespace
}  // namespace quenlory
