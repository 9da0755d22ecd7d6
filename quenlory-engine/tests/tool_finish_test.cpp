// The finishing passes against their formulas computed here: vignette, grain,
// matte, LUT (a table parsed from .cube text), high key and depth light.
#include <filesystem>
#include <fstream>
#include <random>

#include "codecs/lut.h"
#include "engine/needs.h"
#include "tool_math.h"

namespace quenlory {
namespace {

using namespace tm;

// The last colour has a negative red channel, to test how each pass treats it. Pictures seven
// pixels wide leave it out.
const std::vector<V3> kColours = {
    {0.18f, 0.18f, 0.18f}, {0.6f, 0.35f, 0.25f}, {0.8f, 0.05f, 0.04f}, {0.05f, 0.1f, 0.7f},
    {0.02f, 0.02f, 0.03f}, {1.5f, 1.2f, 0.9f},   {0.3f, 0.25f, 0.02f}, {-0.02f, 0.4f, 0.3f}};

// A picture of w x h whose colours repeat kColours.
std::vector<V3> tiled(uint32_t w, uint32_t h) {
  // Pixels run row by row and wrap around the palette, so index i holds kColours[i % 8].
  std::vector<V3> px;
  for (uint32_t i = 0; i < w * h; ++i) px.push_back(kColours[i % kColours.size()]);
  return px;
}

// Runs a pass on the tiled palette and compares each pixel with cpu(colour, x, y, index). x and y
// are pixel centres in 0..1; the index runs row by row, so a formula can look up its own auxiliary
// value. A null aux1 leaves that input unbound.
template <typename F>
void check_picture(std::string_view name, uint32_t w, uint32_t hgt, const PassUniforms& u, F cpu,
                   const GpuTex* aux1 = nullptr, float tol = 2e-3f) {
  const auto px = tiled(w, hgt);
  GpuTex src = test::upload(w, hgt, rgba(px));
  auto out = pass(name, src, u, aux1);
  for (uint32_t y = 0; y < hgt; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      V3 want = cpu(h16(px[i]), (x + 0.5f) / w, (y + 0.5f) / hgt, i);
      // The tolerance grows with luminance above 1, so bright colours are held to a relative
      // error.
      expect_near3(at(out, i), want, tol * std::max(1.0f, std::fabs(luma(want))),
                   std::string(name) + " at " + std::to_string(x) + "," + std::to_string(y));
    }
}

TEST(FinishPasses, Vignette) {
  PassUniforms u;
  // Zeroed parameters must leave the picture unchanged.
  check_picture("t_vignette", 12, 8, u, [](V3 s, float, float, size_t) { return s; });
  u.p0 = {-0.6f, 0.4f, 0.3f, 0.5f};
  u.p1 = {0.4f, 0.4f, 0.55f, 0};
  check_picture("t_vignette", 12, 8, u, [&](V3 s, float x, float y, size_t) {
    // p0[2] = 1 stretches dx by the aspect ratio 1.5 and gives a circle in pixels; -1 leaves an
    // ellipse that follows the frame. The 0.3 used here gives 1.325.
    float dx = (x - u.p1[1]) * mixf(12.0f / 8.0f, 1, sat(0.5f - 0.5f * u.p0[2])), dy = y - u.p1[2];
    // 1.414 puts the corner of a centred, unstretched frame at r = 1. Here the falloff starts at
    // 0.34 and ends at 0.715.
    float r = 1.414f * std::hypot(dx, dy), inner = 0.85f * u.p0[1];
    // The 0.05 minimum keeps the two edges apart when the feather is 0.
    float v = smooth(inner, inner + std::max(0.05f, 0.75f * u.p0[3]), r);
    return s * std::exp2(2.2f * u.p0[0] * v + 0.5f * u.p1[0] * (1 - v));
  });
}

TEST(FinishPasses, GrainFollowsThePixelGridAndTheMidtones) {
  PassUniforms u;
  u.p0 = {0, 0.25f, 0.5f, 0};
  // Amount 0 is not an identity: encoded luminance is still limited to 1, so the colour above
  // white is scaled down.
  check_picture("t_grain", 16, 8, u, [](V3 s, float, float, size_t) {
    return scale_luma(s, dec1(std::max(sat(enc1(luma(s))), 0.0f)));
  });
  u.p0 = {0.8f, 0.1f, 0, 0};  // a long side of 16 pixels: the scale floor 0.7
  check_picture("t_grain", 16, 8, u, [&](V3 s, float x, float y, size_t) {
    // The cell size is 1.4 * 0.7 = 0.98 pixels.
    float g = mixf(1, 5, u.p0[1]) * 0.7f;
    float px = x * 16 / g, py = y * 8 / g;
    // The three layers use different frequencies and offsets, so their lattices don't line up.
    float n = vnoise(px, py) + vnoise(1.7f * px + 37, 1.7f * py + 37) +
              vnoise(2.9f * px + 91, 2.9f * py + 91) - 1.5f;
    float l = sat(enc1(luma(s)));
    // Grain is strongest at l = 0.5, with 0.128 here, and keeps 35% of that at black and white.
    float st = 0.16f * u.p0[0] * (0.35f + 0.65f * 4 * l * (1 - l));
    return scale_luma(s, dec1(std::max(l + n * st, 0.0f)));
  });
  // Roughness adds per-cell noise; the same size gives the same grain again.
  u.p0 = {0.8f, 0.1f, 1.0f, 0};
  GpuTex src = test::upload(16, 8, rgba(tiled(16, 8)));
  auto a = pass("t_grain", src, u), b = pass("t_grain", src, u);
  EXPECT_EQ(a, b);
}

TEST(FinishPasses, Matte) {
  PassUniforms u;
  u.p0 = {0.7f, 0.4f, -0.3f, 0.6f};
  u.p1 = {220, 0, 0, 0};
  check_picture("t_matte", 8, 1, u, [&](V3 s, float, float, size_t) {
    float fade = u.p0[1], l = enc1(luma(s));
    // With fade 0.4, black rises to 0.088 and white drops to 0.96.
    float n = l * (1 - 0.22f * fade) + 0.22f * fade - 0.10f * fade * smooth(0.6f, 1.0f, l);
    // The contrast pivots on 0.5; -0.3 gives a factor of 0.85, which moves the lifted black from
    // 0.088 to about 0.15.
    n = 0.5f + (n - 0.5f) * (1 + 0.5f * u.p0[2]);
    V3 lab = to_lab(scale_luma(s, dec1(std::max(n, 0.0f))));
    auto d = wheel_dir(u.p1[0]);
    // The tint depends on the toned n: full below 0.1 and gone by 0.8, so it colours the shadows.
    float k = 0.05f * u.p0[3] * (1 - smooth(0.1f, 0.8f, n));
    lab.y = 0.88f * lab.y + k * d[0];
    lab.z = 0.88f * lab.z + k * d[1];
    return mix3(s, from_lab(lab), u.p0[0]);
  });
}

// Takes linear Rec.2020 to Rec.709, row by row. Each row sums to 1, so greys stay grey.
const float k709[9] = {1.660491f,   -0.5876411f, -0.0728499f, -0.1245505f, 1.1328999f,
                       -0.0083494f, -0.0181508f, -0.1005789f, 1.1187297f};
// The inverse of k709; the two must be changed together.
const float k2020[9] = {0.6274039f, 0.329283f,  0.0433131f, 0.0690973f, 0.9195404f,
                        0.0113623f, 0.0163914f, 0.0880133f, 0.8955953f};
V3 rows(const float* m, V3 c) {
  return {m[0] * c.x + m[1] * c.y + m[2] * c.z, m[3] * c.x + m[4] * c.y + m[5] * c.z,
          m[6] * c.x + m[7] * c.y + m[8] * c.z};
}
// The table: affine in each channel, so the lattice interpolates it exactly.
V3 table(V3 e) { return {0.1f + 0.8f * e.y, 1 - e.x, 0.25f + 0.5f * e.z}; }

// Writes the table as .cube text and loads it through the parser, so the pass is tested on parsed
// data. n must be at least 2, since n - 1 divides.
LutTex lut_texture(int n) {
  std::string text = "TITLE \"affine\"\nLUT_3D_SIZE " + std::to_string(n) + "\n";
  // Red varies fastest and blue slowest, the order .cube data requires.
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        V3 t = table({r / float(n - 1), g / float(n - 1), b / float(n - 1)});
        text += std::to_string(t.x) + " " + std::to_string(t.y) + " " + std::to_string(t.z) + "\n";
      }
  auto lut = CubeLut::parse(text);
  EXPECT_TRUE(lut.ok());
  LutStrip strip = lut->to_strip_rgba32f();
  return {test::upload(strip.width, strip.height, strip.pixels), lut->size};
}

// The table is read with encoded Rec.709 limited to 0..1, and whatever was cut off, above or
// below, is added back afterwards. Contrast and saturation follow, and the amount blends last.
V3 cpu_lut(V3 s, const PassUniforms& u) {
  V3 ex = enc3(rows(k709, s)), e = sat3(ex);
  V3 c = rows(k2020, dec3(sat3(table(e)) + ex - e));
  float ct = u.p0[2], k = ct > 0 ? 1 + 0.54f * ct : 1 + 0.36f * ct;
  float y = enc1(luma(vmax(c, 0)));
  // Values at or beyond 0 and 1 skip the curve, where a power could get a negative base. A setting
  // of 0.4 gives k = 1.216, and -0.5 gives 0.82.
  if (ct != 0 && y > 0 && y < 1) {
    y = y < 0.46f ? 0.46f * std::pow(y / 0.46f, k) : 1 - 0.54f * std::pow((1 - y) / 0.54f, k);
    c = scale_luma(c, dec1(y));
  }
  if (u.p0[3] != 0) {
    V3 lab = to_lab(c);
    c = from_lab({lab.x, (1 + u.p0[3]) * lab.y, (1 + u.p0[3]) * lab.z});
  }
  // The blend runs on encoded values, so half an amount is not half in linear light.
  return dec3(mix3(enc3(s), enc3(c), sat(u.p0[0])));
}

TEST(FinishPasses, LutFromACubeFile) {
  LutTex lut = lut_texture(9);
  PassUniforms u;
  u.p0 = {1.0f, 9, 0, 0};
  check_picture("t_lut", 8, 1, u, [](V3 s, float, float, size_t) { return s; });  // no table
  // Contrast and saturation are set but act on the table's side of the blend, so amount 0 must
  // still return the source.
  u.p0 = {0, 9, 0.4f, 0.3f};
  check_picture(
      "t_lut", 8, 1, u, [](V3 s, float, float, size_t) { return s; }, &lut.tex);
  for (Vec4 p : {Vec4{1, 9, 0, 0}, Vec4{0.75f, 9, 0.4f, -0.3f}, Vec4{0.5f, 9, -0.5f, 0.5f}}) {
    u.p0 = p;
    check_picture(
        "t_lut", 8, 1, u, [&](V3 s, float, float, size_t) { return cpu_lut(s, u); }, &lut.tex,
        3e-3f);
  }
  // An encoded Rec.709 red of 1.3 keeps its excess over the table.
  const V3 red = rows(k2020, dec3({1.3f, 0.5f, 0.5f}));
  // The table sees red as 1 and returns 0.1 + 0.8 * 0.5 = 0.5 from green; the excess of 0.3 brings
  // the result to 0.8.
  u.p0 = {1, 9, 0, 0};
  auto px = pass("t_lut", row({red}), u, &lut.tex);
  V3 out = enc3(rows(k709, at(px, 0)));
  EXPECT_NEAR(out.x, table({1, 0.5f, 0.5f}).x + 0.3f, 4e-3f);
}

TEST(FinishPasses, HighKey) {
  const std::vector<V3> glow = {{0.3f, 0.3f, 0.3f}, {1, 0.9f, 0.8f},   {0.1f, 0.1f, 0.1f},
                                {2, 2, 2},          {0, 0, 0},         {0.5f, 0.6f, 0.7f},
                                {0.2f, 0.2f, 0.1f}, {0.9f, 0.9f, 0.9f}};
  GpuTex g = row(glow);
  PassUniforms u;
  auto cpu = [&](V3 s, float, float, size_t i) {
    float a = u.p0[0];
    auto tone = [&](float l) {
      // Lifts towards white without passing it: at a = 0.8 the exponent is 1.72, and l = 0.5
      // becomes about 0.70. Values above 1 are left as they are.
      float tb = l > 1 ? l : 1 - std::pow(1 - sat(l), 1 + 0.9f * a);
      return mixf(tb, tb + 0.5f * u.p0[1] * (tb - 0.6f) * (1 - smooth(0.75f, 1.0f, tb)), a);
    };
    V3 pos = vmax(s, 0);
    float L0 = to_lab(pos).x;
    V3 c = scale_luma(s, dec1(tone(enc1(luma(pos)))));
    V3 lab = to_lab(vmax(c, 0));
    // Chroma follows the change in lightness to the power 0.8. The 1e-3 floor avoids dividing by
    // zero on black.
    float f = std::pow(lab.x / std::max(L0, 1e-3f), 0.8f) * mixf(1, mixf(0.55f, 1.15f, u.p0[3]), a);
    c = vmax(from_lab({lab.x, lab.y * f, lab.z * f}), 0);
    V3 gl = h16(glow[i]) * 1.3f;
    // The channel-wise maximum means glow can brighten a pixel but not darken it.
    V3 top{std::max(c.x, gl.x), std::max(c.y, gl.y), std::max(c.z, gl.z)};
    return mix3(c, top, 0.5f * u.p0[2] * a);
  };
  // Amount 0: the picture with negatives clamped, for colours without negatives.
  check_picture(
      "t_highkey", 7, 1, u, [](V3 s, float, float, size_t) { return vmax(s, 0); }, &g);
  // The eighth colour is not simply clamped at amount 0: it is first scaled to the luma of its
  // clamped copy, so it needs the full formula.
  check_picture("t_highkey", 8, 1, u, cpu, &g, 3e-3f);
  u.p0 = {0.8f, 0.3f, 0.6f, 0.5f};
  check_picture("t_highkey", 8, 1, u, cpu, &g, 3e-3f);
}

TEST(FinishPasses, DepthLightWithAndWithoutADepthMap) {
  PassUniforms u;
  u.p0 = {0.9f, 0.3f, 0.4f, 0.5f};
  auto cpu = [&](V3 s, float d) {
    // k is 1 at the chosen depth 0.3 and falls off over a width of 0.236. With strength 0.9 that
    // means +1.26 stops there and -0.63 far away.
    float t = (d - u.p0[1]) / mixf(0.06f, 0.5f, u.p0[2]), k = std::exp(-t * t);
    float g = std::exp2(u.p0[0] * (1.4f * k - 0.7f * (1 - k)));
    float l = luma(vmax(s, 0));
    V3 c = s * g;
    // Brightened values above 0.7 roll off towards 1, so 1.0 becomes about 0.89. The max with l
    // keeps pixels that were already bright from being darkened.
    if (g > 1) {
      float nl = l * g;
      c = scale_luma(
          s, nl > 0.7f ? std::max(l, 0.7f + 0.3f * (1 - std::exp(-(nl - 0.7f) / 0.3f))) : nl);
    }
    return warm(c, 0.7f * u.p0[3] * k * u.p0[0]);
  };
  // Without a map, depth is taken from the height in the frame, falling from near 1 in the first
  // row to near 0 in the last.
  check_picture("t_depthlight", 2, 8, u,
                [&](V3 s, float, float y, size_t) { return cpu(s, 1 - y); });
  // The depth sits in the red channel and climbs from 0 to 1 over the 16 pixels.
  std::vector<V3> depth;
  for (int i = 0; i < 16; ++i) depth.push_back({i / 15.0f, 0, 0});
  GpuTex dm = test::upload(2, 8, rgba(depth));
  check_picture(
      "t_depthlight", 2, 8, u, [&](V3 s, float, float, size_t i) { return cpu(s, h16(i / 15.0f)); },
      &dm);
}

TEST(FinishPasses, LutFileLoadsOnceAndRendersThroughTheRecipe) {
  namespace fs = std::filesystem;
  // A random suffix keeps runs at the same time out of each other's directory.
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("quenlory-lut-" + std::to_string(rd()));
  fs::create_directories(dir);
  // These lines end in CRLF, unlike those of lut_texture, so both line endings get parsed.
  std::string cube = "TITLE \"affine\"\r\nLUT_3D_SIZE 9\r\n";
  for (int b = 0; b < 9; ++b)
    for (int g = 0; g < 9; ++g)
      for (int r = 0; r < 9; ++r) {
        V3 t = table({r / 8.0f, g / 8.0f, b / 8.0f});
        cube +=
            std::to_string(t.x) + " " + std::to_string(t.y) + " " + std::to_string(t.z) + "\r\n";
      }
  std::ofstream(dir / "affine.cube") << cube;
  // The header promises 729 entries and one follows, so loading must fail.
  std::ofstream(dir / "broken.cube") << "LUT_3D_SIZE 9\n0 0 0\n";
  BuiltinAssets assets;
  assets.luts = {{"affine", dir / "affine.cube"}, {"broken", dir / "broken.cube"}};
  Engine& e = test::engine();
  RenderInputs in;
  EXPECT_FALSE(e.ensure_builtin_asset(assets, AssetKind::Lut, "broken", in));
  ASSERT_TRUE(e.ensure_builtin_asset(assets, AssetKind::Lut, "affine", in));
  ASSERT_TRUE(in.luts.count("affine"));
  EXPECT_EQ(in.luts.at("affine").size, 9u);
  // The strip lays nine 9 x 9 slices side by side, hence 81.
  EXPECT_EQ(in.luts.at("affine").tex.width, 81u);
  // With the files gone, the next call can only succeed from what was already loaded.
  fs::remove_all(dir);
  EXPECT_TRUE(e.ensure_builtin_asset(assets, AssetKind::Lut, "affine", in));  // loaded once

  Recipe r;
  r.edits = {test::edit_of("lut", R"({"asset": "affine", "amount": 100})")};
  const std::vector<V3> px = {{0.2f, 0.3f, 0.4f}, {0.7f, 0.1f, 0.05f}};
  RenderOptions o;
  o.width = 2;
  o.height = 1;
  auto out = test::read(e.render(row(px), false, r, in, o, gpu::TextureFormat::Rgba32Float, false));
  PassUniforms u;
  // The recipe's amount 100 corresponds to 1 here, and the settings it leaves out correspond to 0.
  u.p0 = {1, 9, 0, 0};
  for (size_t i = 0; i < px.size(); ++i)  // the output pass encodes to sRGB
    expect_near3(at(out, i), enc3(sat3(rows(k709, cpu_lut(h16(px[i]), u)))), 4e-3f,
                 "rendered " + std::to_string(i));
}

}  // namespace
}  // namespace quenlory
