// The engine frame on llvmpipe: every shader compiles, the uniform block has
// the CPU layout, the prelude's helpers give their formulas, and the blurs.
#include <filesystem>
#include <set>

#include "engine/shaders.h"
#include "gpu/switches.h"
#include "support.h"

namespace quenlory {
namespace {

using test::engine;

TEST(Frame, EveryShaderFileCompiles) {
  std::set<std::string> files;
  for (const auto& b : shaders::all()) {
    files.insert(std::string(b.file));
    // The target's format is part of a pipeline, so each body is built for the half-float targets
    // and for the 8-bit ones.
    for (auto format : {gpu::TextureFormat::Rgba16Float, gpu::TextureFormat::Rgba8Unorm}) {
      auto p = engine().pipeline(b.pass, b.text, format);
      EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error());
    }
  }
  for (const auto& f :
       std::filesystem::directory_iterator(QUENLORY_SOURCE_DIR "/quenlory-engine/shaders")) {
    std::string name = f.path().filename().string();
    // The prelude holds the shared helpers and is no pass of its own. Each other file in the
    // folder must belong to a pass, or the loop above would never have compiled it.
    if (name != "prelude.glsl") {
      EXPECT_TRUE(files.count(name)) << name << " is in no pass";
    }
  }
}

TEST(Frame, UniformBlockMatchesTheCpuPacking) {
  // Any pass would do that declares the block; "copy" is used to get a linked program to ask for
  // offsets.
  auto p = engine().pipeline("copy", shaders::body("copy"), gpu::TextureFormat::Rgba16Float);
  ASSERT_TRUE(p.ok());
  // Same order as the offsets in want below, since the two lists are compared by position.
  const std::vector<std::string> names = {
      "PassUniforms.size", "PassUniforms.p0", "PassUniforms.p1",
      "PassUniforms.p2",   "PassUniforms.p3", "PassUniforms.p4",
      "PassUniforms.p5",   "PassUniforms.p6", "PassUniforms.flags"};
  const std::vector<int32_t> want = {
      int32_t(offsetof(PassUniforms, size)), int32_t(offsetof(PassUniforms, p0)),
      int32_t(offsetof(PassUniforms, p1)),   int32_t(offsetof(PassUniforms, p2)),
      int32_t(offsetof(PassUniforms, p3)),   int32_t(offsetof(PassUniforms, p4)),
      int32_t(offsetof(PassUniforms, p5)),   int32_t(offsetof(PassUniforms, p6)),
      int32_t(offsetof(PassUniforms, flags))};
  // A field moved or padded on one side only would make the shaders read another field's bytes
  // without any error; here it shows up as a differing offset.
  EXPECT_EQ((*p)->uniform_offsets(names), want);
}

TEST(Frame, CompileFailureNamesThePass) {
  // The body uses an undeclared name, so that the compiler has something to quote.
  auto p = engine().pipeline("t_broken", "vec4 fs_main(VsOut v) { return nope; }",
                             gpu::TextureFormat::Rgba16Float);
  ASSERT_FALSE(p.ok());
  // The message has to carry both the name of the pass and the compiler's own text, here the
  // unknown identifier.
  EXPECT_NE(p.error().find("t_broken: GLSL 4.30"), std::string::npos) << p.error();
  EXPECT_NE(p.error().find("nope"), std::string::npos) << p.error();
}

TEST(Frame, PipelinesAreKeyedByNameAndFormat) {
  Engine& e = engine();
  const char* body = "vec4 fs_main(VsOut v) { return vec4(v.uv, 0.0, 1.0); }";
  // The engine is shared between tests, so only the difference to this count means anything.
  uint64_t before = e.device.stats().pipelines_created;
  ASSERT_TRUE(e.pipeline("t_a", body, gpu::TextureFormat::Rgba16Float).ok());
  ASSERT_TRUE(e.pipeline("t_a", body, gpu::TextureFormat::Rgba16Float).ok());
  ASSERT_TRUE(e.pipeline("t_b", body, gpu::TextureFormat::Rgba16Float).ok());
  ASSERT_TRUE(e.pipeline("t_a", body, gpu::TextureFormat::Rgba8Unorm).ok());
  // Four requests, three pipelines: the repeated "t_a" is reused, while "t_b" with the same body
  // and "t_a" in another format each get their own.
  EXPECT_EQ(e.device.stats().pipelines_created, before + 3);
}

TEST(Frame, SwitchedVariantsAreOwnPassesOfTheSameBody) {
  // With HALF defined the first return wins and gives 0.5; without it the body gives 1.0.
  const char* body =
      "vec4 fs_main(VsOut v) {\n#ifdef HALF\n  return vec4(0.5);\n#endif\n  return vec4(1.0);\n}";
  const shaders::Variant plain = shaders::variant("t_v", body, {});
  EXPECT_EQ(plain.pass, "t_v");
  EXPECT_EQ(plain.text, body);
  const shaders::Variant half = shaders::variant("t_v", body, {"HALF"});
  // The switch becomes part of the pass name. As pipelines are kept by name, the plain and the
  // switched text would otherwise share one.
  EXPECT_EQ(half.pass, "t_v+HALF");
  // The same address, not just equal text: a variant is put together once and later requests get a
  // view of the stored string.
  EXPECT_EQ(shaders::variant("t_v", body, {"HALF"}).text.data(), half.text.data());
  GpuTex src = test::upload(1, 1, {0, 0, 0, 1});
  EXPECT_FLOAT_EQ(test::run(plain.pass, plain.text, src, {})[0], 1.0f);
  EXPECT_FLOAT_EQ(test::run(half.pass, half.text, src, {})[0], 0.5f);
}

TEST(Frame, EmptyAuxSlotsReadWhite) {
  // The source is all zeros, so the ones can only come from the empty slots. The result is a
  // product, so a single slot that isn't white would pull it down.
  GpuTex src = test::upload(1, 1, {0, 0, 0, 0});
  auto px = test::run("t_aux",
                      "vec4 fs_main(VsOut v) { return texture(t_aux1, v.uv) * texture(t_aux2, "
                      "v.uv) * texture(t_aux3, v.uv); }",
                      src, {});
  test::expect_near_all(px, {1, 1, 1, 1}, 0);
}

// One input value per pixel in red; the pass writes four results.
std::vector<float> eval(std::string_view name, std::string_view expr,
                        const std::vector<float>& xs) {
  std::vector<float> rgba;
  // One row of pixels with x in red and an alpha of 1.
  for (float x : xs) rgba.insert(rgba.end(), {x, 0, 0, 1});
  GpuTex src = test::upload(uint32_t(xs.size()), 1, rgba);
  // texelFetch at the pixel's own position reads its value without filtering, so neighbouring
  // inputs can't mix.
  std::string body =
      "vec4 fs_main(VsOut v) { float x = texelFetch(t_src, ivec2(v.pos.xy), 0).r; return " +
      std::string(expr) + "; }";
  return test::run(name, body, src, {});
}

TEST(Frame, TransferFunctionsKeepTheSign) {
  // Values exactly representable in half floats.
  const std::vector<float> xs = {-0.5f, -0.001953125f, 0.0f, 0.001953125f, 0.25f, 1.0f, 3.0f};
  // The values of +-0.001953125 lie on the straight part near zero of the sRGB curve and the
  // larger ones on its power part; 3.0 checks that nothing is clamped at 1. The third channel is
  // the round trip and must return x.
  auto px = eval("t_enc", "vec4(enc1(x), dec1(x), dec1(enc1(x)), cbrt1(x))", xs);
  for (size_t i = 0; i < xs.size(); ++i) {
    float x = xs[i];
    EXPECT_NEAR(px[i * 4 + 0], test::srgb_enc(x), 1e-5) << x;
    EXPECT_NEAR(px[i * 4 + 1], test::srgb_dec(x), 1e-5) << x;
    EXPECT_NEAR(px[i * 4 + 2], x, 1e-5) << x;
    EXPECT_NEAR(px[i * 4 + 3], std::cbrt(x), 1e-5) << x;
  }
}

TEST(Frame, WgslAnswersForReversedSmoothstepAndClamp) {
  const std::vector<float> xs = {-1.0f, 0.25f, 0.5f, 0.75f, 2.0f};
  // GLSL leaves smoothstep undefined when its edges are reversed and clamp undefined when the
  // minimum exceeds the maximum, so the shaders use helpers with a fixed answer.
  auto px = eval(
      "t_wgsl",
      "vec4(smoothstep_w(1.0, 0.0, x), smoothstep_w(0.0, 1.0, x), clamp_w(x, 0.6, 0.2), 0.0)", xs);
  for (size_t i = 0; i < xs.size(); ++i) {
    float t = std::clamp(xs[i], 0.0f, 1.0f);
    // For x = 0.25 the rising ramp gives 0.15625 and the reversed one 0.84375; inputs outside 0 to
    // 1 stay at the ends.
    float rising = t * t * (3 - 2 * t);
    EXPECT_NEAR(px[i * 4 + 0], 1 - rising, 1e-5) << xs[i];  // the falling ramp
    EXPECT_NEAR(px[i * 4 + 1], rising, 1e-5) << xs[i];
    EXPECT_NEAR(px[i * 4 + 2], 0.2f, 1e-6) << xs[i];  // min(max(x, 0.6), 0.2)
  }
}

uint32_t cpu_hash_bits(float x, float y) {
  // The cast goes through int32_t because turning a negative float straight into an unsigned
  // integer is undefined in C++. -3.5 floors to -4 and becomes 4294967292; the products then wrap
  // modulo 2^32 as they do in GLSL. All points of one cell give the same bits.
  uint32_t qx = uint32_t(int32_t(std::floor(x))) * 1597334673u;
  uint32_t qy = uint32_t(int32_t(std::floor(y))) * 3812015801u;
  uint32_t n = (qx ^ qy) * 1597334673u;
  n ^= n >> 15;
  n *= 2246822519u;
  n ^= n >> 13;
  return n;
}

TEST(Frame, HashNoiseAndColourHelpersMatchTheirFormulas) {
  // Negative, whole and fractional inputs, so that a shader that truncates instead of flooring is
  // caught at -3.5.
  const std::vector<float> xs = {-3.5f, -1.0f, 0.0f, 2.25f, 17.0f, 1000.5f};
  auto px = eval(
      "t_hash", "vec4(hash2(vec2(x, 7.0 - x)), noise2(vec2(x, x * 0.5)), wheel_dir(x * 10.0))", xs);
  for (size_t i = 0; i < xs.size(); ++i) {
    float x = xs[i];
    // Divides by 2^32 - 1, which maps the bits to 0 to 1 with both ends included; double holds
    // every 32-bit value exactly.
    EXPECT_NEAR(px[i * 4], double(cpu_hash_bits(x, 7 - x)) / 4294967295.0, 1e-6) << x;
    // Position inside the cell, counted from its floor and so never negative, then eased by
    // smoothstep weights. The hashes of the four corners are mixed along x in the upper and lower
    // row, and the two results along y.
    float fx = x - std::floor(x), fy = x * 0.5f - std::floor(x * 0.5f);
    float wx = fx * fx * (3 - 2 * fx), wy = fy * fy * (3 - 2 * fy);
    auto h = [](float a, float b) { return float(double(cpu_hash_bits(a, b)) / 4294967295.0); };
    float ix = std::floor(x), iy = std::floor(x * 0.5f);
    float top = h(ix, iy) + (h(ix + 1, iy) - h(ix, iy)) * wx;
    float bottom = h(ix, iy + 1) + (h(ix + 1, iy + 1) - h(ix, iy + 1)) * wx;
    EXPECT_NEAR(px[i * 4 + 1], top + (bottom - top) * wy, 1e-5) << x;
    // The angle is in degrees and turned by 29 before the cosine and sine are taken: x = 0 gives
    // the direction at 29 degrees, about (0.875, 0.485).
    float r = (x * 10 + 29) * 3.14159265f / 180;
    EXPECT_NEAR(px[i * 4 + 2], std::cos(r), 1e-5);
    EXPECT_NEAR(px[i * 4 + 3], std::sin(r), 1e-5);
  }
}

TEST(Frame, LabRoundTripsAndGreyHasNoChroma) {
  const std::vector<float> xs = {0.0f, 0.18f, 0.5f, 1.0f};
  // The first three channels go to Lab and back and must return the colour. The fourth is the
  // chroma of the grey (x, x, x), which has to vanish for black as well.
  auto px = eval("t_lab", "vec4(from_lab(to_lab(vec3(x, 0.5 * x, 0.25))), to_lch(vec3(x)).y)", xs);
  for (size_t i = 0; i < xs.size(); ++i) {
    EXPECT_NEAR(px[i * 4 + 0], xs[i], 2e-4);
    EXPECT_NEAR(px[i * 4 + 1], 0.5f * xs[i], 2e-4);
    EXPECT_NEAR(px[i * 4 + 2], 0.25f, 2e-4);
    EXPECT_NEAR(px[i * 4 + 3], 0.0f, 2e-4);
  }
}

// The gauss kernel as the pass computes it, for an impulse in a row.
std::vector<float> cpu_gauss_row(int width, int at, float sigma) {
  sigma = std::max(sigma, 0.5f);
  // The reach is 2.4 sigma rounded up, with at most 24 taps a side. Past that the taps are spread
  // out: sigma 2 gives 5 taps one texel apart, and a larger reach keeps 24 taps with a longer
  // stride.
  float rf = std::ceil(2.4f * sigma);
  int r = int(std::min(rf, 24.0f));
  float stride = rf / float(r);
  // Starts at 1 for the centre tap, whose weight is exp(0).
  float wsum = 1;
  std::vector<float> out(width, 0.0f);
  out[at] = 1;
  for (int i = 1; i <= r; ++i) {
    float d = i * stride;
    float k = std::exp(-0.5f * d * d / (sigma * sigma));
    // Both sides count towards the sum even when a tap lands outside the row. The widths used keep
    // the impulse far enough from the rims for this not to matter.
    wsum += 2 * k;
    for (int s : {-1, 1}) {
      int x = at + s * int(d);  // strides here are whole texels
      if (x >= 0 && x < width) out[x] += k;
    }
  }
  // Dividing by the sum of the weights keeps the total brightness of the row.
  for (float& v : out) v /= wsum;
  return out;
}

// On the full-size road, whose kernel these tests pin down.
std::vector<float> gauss_impulse(int width, float sigma) {
  std::vector<float> rgba(width * 4, 0.0f);
  // The impulse is in red only, in the middle of the row.
  rgba[(width / 2) * 4] = 1;
  GpuTex src = test::upload(width, 1, rgba);
  // The flag belongs to the shared engine, so it is set back after the recording; otherwise later
  // tests would take this road too.
  engine().full_size_blurs = true;
  auto px = test::record([&](gpu::CommandEncoder& enc) { return engine().gauss(enc, src, sigma); });
  engine().full_size_blurs = false;
  return px;
}

TEST(Frame, GaussTapsAndStride) {
  // sigma 20: rf = 48, 24 taps a side two texels apart; odd offsets get nothing.
  for (auto [sigma, width] : {std::pair{2.0f, 32}, std::pair{0.5f, 16}, std::pair{20.0f, 128}}) {
    // The tolerance is relative to the expected weight, with 1e-6 on top, so texels that get no
    // tap have to be practically zero.
    auto px = gauss_impulse(width, sigma);
    auto want = cpu_gauss_row(width, width / 2, sigma);
    for (int x = 0; x < width; ++x)
      EXPECT_NEAR(px[x * 4], want[x], 2.5e-3 * want[x] + 1e-6) << sigma << " at " << x;
  }
}

TEST(Frame, GaussSigmaHasAFloorAndNoCap) {
  // Sigma is raised to 0.5 before anything is derived from it, so the two rows are identical to
  // the bit.
  EXPECT_EQ(gauss_impulse(16, 0.1f), gauss_impulse(16, 0.5f));
  // If sigma were capped at 48, these two would be equal.
  EXPECT_NE(gauss_impulse(512, 100.0f), gauss_impulse(512, 48.0f));
  auto px = gauss_impulse(512, 100.0f);  // rf = 240: 24 taps ten texels apart
  auto want = cpu_gauss_row(512, 256, 100.0f);
  for (int x = 0; x < 512; x += 10) EXPECT_NEAR(px[x * 4], want[x], 2.5e-3 * want[x] + 1e-6);
}

TEST(Frame, GuidedSmoothKeepsFlatAreasAndEdges) {
  // Left half dark, right half bright: flat areas stay at their encoded luma.
  const int w = 64, h = 4;
  std::vector<float> rgba;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float v = x < w / 2 ? 0.05f : 0.6f;
      rgba.insert(rgba.end(), {v, v, v, 1});
    }
  GpuTex src = test::upload(w, h, rgba);
  auto px = test::record(
      [&](gpu::CommandEncoder& enc) { return engine().guided_smooth(enc, src, 4, 1e-4f); });
  // The result is the encoded luma, not the linear one: about 0.25 on the left and 0.80 on the
  // right. Column 4 lies well away from both the edge and the rim.
  EXPECT_NEAR(px[(1 * w + 4) * 4], test::srgb_enc(0.05f), 3e-3);
  EXPECT_NEAR(px[(1 * w + 60) * 4], test::srgb_enc(0.6f), 3e-3);
  // The step lies between columns 31 and 32, so a window of radius 4 reaches across it. A plain
  // blur would mix the two sides here, while the tolerance allows 0.03 of a step of about 0.55.
  EXPECT_NEAR(px[(1 * w + 30) * 4], test::srgb_enc(0.05f), 0.03);  // next to the edge
  EXPECT_NEAR(px[(1 * w + 33) * 4], test::srgb_enc(0.6f), 0.03);
  EXPECT_EQ(px[(1 * w + 33) * 4 + 3], 1.0f);
}

TEST(Frame, HeadlessWithoutAdapterFails) {
  gpu::switches::set_no_adapter(true);
  // A new engine, because the shared one may already have its adapter.
  auto e = Engine::new_headless();
  // Set back before the ASSERT, which leaves the test when it fails and would otherwise keep the
  // switch on for the tests after it.
  gpu::switches::reset();
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().text(), "no compatible GPU adapter found");
}

}  // namespace
}  // namespace quenlory
