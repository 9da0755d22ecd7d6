// The sky chain: its estimate, statistics, placement and edge passes against
// the formulas computed here, and the chain's pass-through and placement
// cases end to end.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "chains/sky_narrow.h"
#include "chains/sky_placed_blur.h"
#include "chains/sky_water.h"
#include "engine/chain_helpers.h"
#include "tool_math.h"

namespace quenlory {
namespace {

using namespace tm;
using test::edit_of;

// Takes linear BT.709 light to BT.2020 primaries. Each row sums to 1, so greys stay grey.
V3 to2020(V3 c) {
  return {0.6274039f * c.x + 0.329283f * c.y + 0.0433131f * c.z,
          0.0690973f * c.x + 0.9195404f * c.y + 0.0113623f * c.z,
          0.0163914f * c.x + 0.0880133f * c.y + 0.8955953f * c.z};
}
float len3(V3 c) { return std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z); }

// The second mode gets the previous estimate as its local and wide sums;
// little local weight falls back to the wide mean.
TEST(SkyChain, TakeWeighsByModeAgainstTheMaskAndThePreviousEstimate) {
  const std::vector<V3> cols = {
      {0.5f, 0.6f, 0.9f}, {0.1f, 0.12f, 0.1f}, {0.3f, 0.35f, 0.6f}, {0.9f, 0.9f, 0.9f}};
  // Picks out the cases: 1 is full sky, 0.85 lies on the sky ramp, 0.1 on the foreground ramp, and
  // 0.5 gets weight 0 in all three modes.
  const std::vector<float> mask = {1, 0.1f, 0.85f, 0.5f};
  const std::vector<V3> prev = {
      {0.7f, 0.8f, 0.95f}, {0.7f, 0.8f, 0.95f}, {0.4f, 0.45f, 0.5f}, {0.5f, 0.5f, 0.5f}};
  // Against the ramp from 0 to 0.08, 0.6 and 0.2 use the local mean alone, 0.001 almost the wide
  // one, and 0.04 half of each.
  const std::vector<float> near_w = {0.6f, 0.001f, 0.04f, 0.2f};
  const V3 wide_mean{0.9f, 0.9f, 0.9f};
  const float wide_w = 0.25f;
  std::vector<float> near_px, wide_px;
  for (size_t i = 0; i < prev.size(); ++i) {
    // Sums are stored as colour times weight with the weight in alpha, so the pass has to divide
    // by alpha to get a mean back.
    const V3 n = prev[i] * near_w[i], w = wide_mean * wide_w;
    near_px.insert(near_px.end(), {n.x, n.y, n.z, near_w[i]});
    wide_px.insert(wide_px.end(), {w.x, w.y, w.z, wide_w});
  }
  std::vector<V3> seen;
  for (const V3& c : cols) seen.push_back(enc3(h16(c)));
  GpuTex src = row(cols), mt = grey(4, 1, mask), pt = row(prev), nt = test::upload(4, 1, near_px),
         wt = test::upload(4, 1, wide_px), st = row(seen);
  // The first estimate, the refined one that reads the local and wide sums, and the foreground
  // estimate that reads the previous one directly.
  for (const Vec4& mode : {Vec4{0, 0, 0, 0}, Vec4{0, 1, 0, 0}, Vec4{1, 0, 0, 0}}) {
    PassUniforms u;
    u.p4 = mode;
    const bool sums = mode[1] > 0.5f;
    const auto out =
        sums ? pass("sky_take", src, u, &mt, &nt, &wt) : pass("sky_take", src, u, &mt, &pt);
    // The chain's variant: the seen colours, the mode fixed when compiled.
    const std::string fixed = "SKY_MODE " + std::to_string(mode[0] > 0.5f ? 2 : sums ? 1 : 0);
    const shaders::Variant v =
        shaders::variant("sky_take", body_of("sky_take"), {"SKY_SEEN", fixed});
    u.size = size_of(4, 1);
    const auto fixed_out =
        test::run(v.pass, v.text, st, u, &mt, sums ? &nt : &pt, sums ? &wt : nullptr);
    // Taken while shrinking by two: each texel the mean of two pixels' takes.
    const shaders::Variant down = shaders::variant(
        "sky_take", body_of("sky_take"), {"SKY_SEEN", fixed, "SKY_TAKE_DOWN", "SKY_BOX 2"});
    PassUniforms ud = u;
    ud.p1 = {2, 2, 1, 0};
    // Four pixels go into a target of two, in one pass that both weighs and shrinks.
    const auto down_out = test::record([&](gpu::CommandEncoder& enc) {
      Engine& e = test::engine();
      GpuTex t = e.acquire_target(2, 1, gpu::TextureFormat::Rgba32Float);
      e.run_pass(enc, down.pass, down.text, t, st, &mt, sums ? &nt : &pt, sums ? &wt : nullptr, ud);
      return t;
    });
    std::vector<float> taken(4 * cols.size());
    for (size_t i = 0; i < cols.size(); ++i) {
      const V3 c = enc3(h16(cols[i]));
      V3 b = h16(prev[i]);
      if (sums) {
        // The weights and the sums go through h16 before the division, as they do in the textures,
        // so the rounding matches the pass's own.
        const float nw = h16(near_w[i]), ww = h16(wide_w);
        const V3 n = h16(prev[i] * near_w[i]) * (1 / nw), l = h16(wide_mean * wide_w) * (1 / ww);
        b = h16(mix3(l, n, smooth(0.0f, 0.08f, nw)));
      }
      const float m = h16(mask[i]);
      // Sky weight starts at a mask of 0.75 and is full at 0.97; 0.85 gives about 0.43.
      float w = smooth(0.75f, 0.97f, m);
      // The foreground estimate prefers texels with little mask whose colour is far from the
      // previous estimate. The 0.02 keeps some weight where the two colours agree.
      if (mode[0] > 0.5f)
        w = (1 - smooth(0.04f, 0.35f, m)) * (0.02f + smooth(0.08f, 0.28f, len3(c - b)));
      else if (sums)
        w *= 0.01f + smooth(-0.07f, -0.015f, luma(c) - luma(b));
      for (const auto* o : {&out, &fixed_out}) {
        expect_near3(at(*o, i), c * w, 3e-3f, std::to_string(i));
        EXPECT_NEAR((*o)[4 * i + 3], w, 3e-3f) << i;
      }
      const V3 cw = c * w;
      const float t[] = {cw.x, cw.y, cw.z, w};
      std::copy(std::begin(t), std::end(t), taken.begin() + 4 * std::ptrdiff_t(i));
    }
    // Texel j of the shrunk copy holds pixels 2j and 2j + 1.
    for (size_t k = 0; k < 8; ++k) {
      // Maps channel k of the shrunk pair to the first of its two pixels: k = 5, green of texel 1,
      // gives 9, the green of pixel 2, and its partner lies four floats on.
      const size_t p = 8 * (k / 4) + k % 4;
      EXPECT_NEAR(down_out[k], (taken[p] + taken[p + 4]) / 2, 3e-3f) << "shrunk " << k;
    }
  }
}

TEST(SkyChain, StatisticsWithTheHorizonFallback) {
  // 64 x 48 picture with the map's sky in the top 12 rows, or none at all.
  const V3 sky{0.4f, 0.5f, 0.8f}, land{0.2f, 0.15f, 0.1f};
  std::vector<V3> px;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) px.push_back(y < 12 ? sky : land);
  // The new sky is a single colour, so its mean is known exactly whatever samples the pass takes.
  GpuTex pic = test::upload(64, 48, rgba(px));
  GpuTex P = test::engine().upload_rgba8(1, 1, std::vector<uint8_t>{200, 100, 50, 255});
  const V3 raw = to2020(dec3(V3{200 / 255.0f, 100 / 255.0f, 50 / 255.0f}));
  for (bool has_sky : {true, false}) {
    std::vector<float> m;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) m.push_back(has_sky && y < 12 ? 1.0f : 0.0f);
    GpuTex mt = grey(64, 48, m);
    // Water in the bottom 8 rows of the picture with the sky, none without.
    std::vector<float> wm;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) wm.push_back(y >= 40 ? 1.0f : 0.0f);
    GpuTex water = grey(64, 48, wm);
    PassUniforms u;
    // Warmth 0.5 and brightness 0.2, the two numbers that the expected mean below repeats.
    u.p0 = {1, 0.5f, 0.2f, 0};
    u.flags[3] = has_sky ? 1.0f : 0.0f;
    Engine& e = test::engine();
    // Four texels hold the results: old sky with the horizon in alpha, new mean with the water
    // line in alpha, relight ratio, and haze.
    GpuTex out = e.display_target(4, 1, gpu::TextureFormat::Rgba32Float);
    auto enc = e.device.create_command_encoder("test");
    e.run_pass(enc, "sky_stats", body_of("sky_stats"), out, pic, &mt, &P,
               has_sky ? &water : nullptr, u);
    e.queue.submit(enc.finish());
    const auto st = test::read(out);
    // Without sky in the map the old sky is the mean of the 14 top rows.
    const V3 old = has_sky ? h16(sky) : (h16(sky) * 12 + h16(land) * 2) * (1 / 14.0f);
    expect_near3(at(st, 0), old, 3e-3f, "old sky");
    // 12 of 48 picture rows are 16 of the 64 grid rows.
    EXPECT_NEAR(st[3], has_sky ? 16.0f / 64 : 0.5f, 1e-3f);
    // Warmth 0.5 scales red by 1.14 and blue by 0.79.
    V3 mean = vmax(raw, 0.01f) * V3{1 + 0.28f * 0.5f, 1, 1 - 0.42f * 0.5f};
    // Brings the luma back to what it was before the warming, then applies the brightness, 0.2 *
    // 1.3 = 0.26 stops, so warmth changes the colour and not the light.
    mean = mean * (luma(raw) / luma(mean) * std::exp2(0.2f * 1.3f));
    expect_near3(at(st, 1), mean, 3e-3f, "new mean");
    // The water line: grid row 53 of 64 is the first to reach picture row 40.
    EXPECT_NEAR(st[7], has_sky ? 53.0f / 64 : 1.0f, 1e-6f);
    const float lum = luma(mean), lo = luma(old);
    // The new sky's colour scaled to the old sky's luma; divided by the old sky below, it leaves
    // the shift in hue alone.
    const V3 ratio = mean * (1 / lum) * (1 / (1 / lo));
    // The change in brightness enters by its square root and within 0.4..1.3, which softens the
    // relighting for a much darker or brighter sky.
    const float k = std::clamp(std::sqrt(lum / lo), 0.4f, 1.3f);
    expect_near3(
        at(st, 2),
        V3{std::clamp(ratio.x / old.x, 0.55f, 1.7f), std::clamp(ratio.y / old.y, 0.55f, 1.7f),
           std::clamp(ratio.z / old.z, 0.55f, 1.7f)} *
            k,
        5e-3f, "relight ratio");
    // The haze is the mean moved 40 % towards grey, then lifted a little.
    expect_near3(at(st, 3),
                 (mean * 0.6f + V3{lum, lum, lum} * 0.4f) * 1.2f + V3{0.02f, 0.02f, 0.02f}, 3e-3f,
                 "haze");
  }
}

// Folds a coordinate back and forth into 0..1, so the picture repeats as mirror images without a
// seam: 1.3 becomes 0.7 and -0.25 becomes 0.25.
float fold(float x) {
  const float m = x - 2 * std::floor(x / 2);
  return m <= 1 ? m : 2 - m;
}

TEST(SkyChain, PlacementFoldsFlipsAndMirrors) {
  // A 4 x 2 sky picture of distinct texels; a 4 x 2 frame whose horizon is at 0.5.
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 8; ++i)
    bytes.insert(bytes.end(), {uint8_t(30 * i), uint8_t(200 - 20 * i), 90, 255});
  GpuTex P = test::engine().upload_rgba8(4, 2, bytes);
  // Bilinear reading with clamped edges, as the texture's sampler does it: the stored values are
  // mixed first and decoded afterwards. Decoding before the mix would give other colours between
  // texels.
  auto sample = [&](float x, float y) {
    auto f = [&](int ix, int iy) {
      ix = std::clamp(ix, 0, 3), iy = std::clamp(iy, 0, 1);
      const uint8_t* b = &bytes[size_t(4 * (iy * 4 + ix))];
      return V3{b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f};
    };
    const float px = x * 4 - 0.5f, py = y * 2 - 0.5f;
    const int x0 = int(std::floor(px)), y0 = int(std::floor(py));
    const float fx = px - x0, fy = py - y0;
    return dec3(
        mix3(mix3(f(x0, y0), f(x0 + 1, y0), fx), mix3(f(x0, y0 + 1), f(x0 + 1, y0 + 1), fx), fy));
  };
  const float st0a = 0.5f, st1a = 0.75f;
  const V3 haze{0.5f, 0.55f, 0.6f};
  // Laid out like the statistics: the horizon in the first texel's alpha, the water line in the
  // second's and the haze in the fourth.
  GpuTex st = test::upload(
      4, 1,
      {0.3f, 0.3f, 0.3f, st0a, 0.2f, 0.2f, 0.2f, st1a, 1, 1, 1, 1, haze.x, haze.y, haze.z, 1});
  constexpr uint32_t W = 8, H = 4;
  // An even grey that the expected values do not contain: the pass draws the sky alone.
  GpuTex pic = test::upload(W, H, std::vector<float>(W * H * 4, 0.1f));
  for (bool flip : {false, true})
    for (bool mirror : {false, true}) {
      PassUniforms u;
      u.size = size_of(W, H);
      u.p0 = {1, 0.2f, -0.1f, 0};
      u.p1 = {0.5f, 0, 0.3f, flip ? 1.0f : 0.0f};
      u.p2 = {0.5f, 0.5f, 0, 0};
      u.p3 = {4, 2, 0, 0};
      u.p4 = {mirror ? 1.0f : 0.0f, 0, 0, 0};
      const auto out = test::run("sky_place", body_of("sky_place"), pic, u, &P, &st);
      for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
          const float ux = (x + 0.5f) / W, uy = (y + 0.5f) / H, horizon = st0a;
          // The larger scale of the two, so that the picture covers both the frame's width and the
          // part above the horizon. Here they are 2 and 1; 2 wins, and the picture covers exactly
          // the frame's size.
          const float fit = std::max(W / 4.0f, horizon * H / 2.0f);
          const float szx = 4 * fit / W, szy = 2 * fit / H;
          // The reflection turns heights around the water line: 0.875 with the line at 0.75 reads
          // from 0.625.
          const float yy = mirror ? 2 * st1a - uy : uy;
          // The picture's lower edge rests on the horizon, and the offset of 0.3 moves it by 0.15
          // of the frame's width.
          float px = (ux - 0.5f - 0.15f) / szx + 0.5f, py = 1 + (yy - horizon) / szy;
          // The flip comes before the fold, so it turns the whole repeating pattern around.
          px = fold(flip ? 1 - px : px), py = fold(py);
          // One output pixel's footprint in the sky picture, five times as tall in the reflection,
          // which smears it vertically.
          const float fx = 1.0f / W / szx, fy = 1.0f / H / szy * (mirror ? 5 : 1);
          V3 c{};
          // Nine samples a third of the footprint apart, averaged below before the conversion of
          // primaries.
          for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
              c = c + sample(px + (i - 1) / 3.0f * fx, py + (j - 1) / 3.0f * fy);
          c = warm(vmax(to2020(c * (1 / 9.0f)), 0), 0.2f) * std::exp2(-0.13f);
          // Height above the horizon as a share of the sky, 0 from the horizon down. The haze is
          // 0.5 * 0.85 = 0.425 there and thins upwards.
          const float hh = std::max(horizon - yy, 0.0f) / horizon;
          const V3 want = mix3(c, haze, 0.5f * 0.85f * std::exp(-hh / 0.2f));
          expect_near3(at(out, y * W + x), want, 8e-3f,
                       std::to_string(x) + "," + std::to_string(y) + (flip ? " flip" : "") +
                           (mirror ? " mirror" : ""));
        }
    }
}

TEST(SkyChain, DeconTakesTheOldSkyOutOfEdges) {
  const std::vector<V3> cols = {
      {0.5f, 0.6f, 0.9f}, {0.2f, 0.2f, 0.1f}, {0.4f, 0.45f, 0.5f}, {0.7f, 0.7f, 0.8f}};
  // Four stretches of the formula: 0.001 leaves the source alone, 0.3 unmixes it, 0.6 leans partly
  // on the foreground estimate, and 0.95 takes the estimate alone.
  const std::vector<float> a = {0.001f, 0.3f, 0.6f, 0.95f};
  const V3 e2{0.7f, 0.8f, 0.95f}, e3{0.3f, 0.25f, 0.2f};
  GpuTex src = row(cols), mt = grey(4, 1, a), e2t = row(std::vector<V3>(4, e2)),
         e3t = row(std::vector<V3>(4, e3));
  // The sky's last pass alone up to the foreground it relights.
  const shaders::Variant v = shaders::variant("sky_decon", body_of("t_sky"), {"SKY_DECON"});
  const auto out = test::run(v.pass, v.text, src, {}, &mt, &e2t, &e3t);
  for (size_t i = 0; i < cols.size(); ++i) {
    const V3 s = h16(cols[i]), E2 = h16(e2), E3 = h16(e3);
    const float m = h16(a[i]);
    V3 want = s;
    if (m > 0.003f) {
      const V3 e = enc3(s), hi = vmax(E3 * 1.35f + V3{0.05f, 0.05f, 0.05f}, 0);
      // Solves e = E2 * m + own * (1 - m) for the foreground's own colour. The divisor stays at
      // 0.12 or more, since m near 1 would blow up small errors: 0.95 would otherwise divide by
      // 0.05.
      V3 own = (e - E2 * m) * (1 / std::max(1 - m, 0.12f));
      // The result is held between 0 and a little above the foreground estimate, so a poor match
      // of the old sky cannot leave bright fringes.
      own = {std::clamp(own.x, 0.0f, hi.x), std::clamp(own.y, 0.0f, hi.y),
             std::clamp(own.z, 0.0f, hi.z)};
      own = mix3(own, E3, smooth(0.35f, 0.85f, m));
      // Ramps in from the mask's threshold up to 0.06, so no step shows where the unmixing begins.
      want = mix3(s, dec3(own), smooth(0.003f, 0.06f, m));
    }
    expect_near3(at(out, i), want, 3e-3f, std::to_string(i));
  }
}

// The narrow blur kept two rows a texel unpacks to Engine::gauss's blur of
// the same picture, at its edges and with an odd height too.
TEST(SkyChain, NarrowBlurInRowPairsIsTheGaussian) {
  constexpr uint32_t W = 37, H = 23;
  // A fixed seed, so a failure comes back with the same picture.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(0.0f, 1.2f);
  std::vector<float> px(W * H * 4);
  for (float& v : px) v = d(rng);
  Engine& e = test::engine();
  const GpuTex src = test::upload(W, H, px);
  for (float sigma : {0.7f, 2.7f, 4.9f}) {
    const auto want =
        test::record([&](gpu::CommandEncoder& enc) { return blur_any(e, enc, src, sigma); });
    // Set while recording and checked afterwards, because the unpacking below fits the paired
    // layout alone.
    bool pairs = false;
    const auto got = test::record([&](gpu::CommandEncoder& enc) {
      chains::NarrowBlur n = chains::narrow_blur(e, enc, src, sigma);
      pairs = n.pairs;
      return std::move(n.tex);
    });
    ASSERT_TRUE(pairs) << sigma;
    // 23 rows need 12 rows of pairs; the last one holds a single picture row.
    ASSERT_EQ(got.size(), size_t(W) * ((H + 1) / 2) * 4);
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x) {
        const float* k = &got[(size_t(y / 2) * W + x) * 4];
        // Each of the three channels carries two values, six in all: red, green and blue of the
        // even row, then of the odd one. The middle channel is shared, blue of the even row and
        // red of the odd.
        const auto a = pack2_halves(k[0]), m = pack2_halves(k[1]), b = pack2_halves(k[2]);
        const std::array<float, 3> rgb =
            y % 2 ? std::array<float, 3>{m[1], b[0], b[1]} : std::array<float, 3>{a[0], a[1], m[0]};
        for (int c = 0; c < 3; ++c)
          ASSERT_NEAR(rgb[c], want[(size_t(y) * W + x) * 4 + c], 1e-3f)
              << sigma << " at " << x << ", " << y << " channel " << c;
      }
  }
}

// The narrow blur is made only where the map's blur, read by uv as the
// matte reads it, may be a half or more: every such pixel lies inside that
// reach, for maps of a band, a disc, a lone texel, none and all, and the
// narrow blur made there alone is the whole one there, an odd row first.
TEST(SkyChain, NarrowBlurMadeWhereTheMapsBlurReachesAHalf) {
  constexpr uint32_t W = 240, H = 160, MW = 60, MH = 40;
  Engine& e = test::engine();
  // Nothing is drawn into this target before it is handed over.
  const GpuTex frame = e.acquire_target(W, H, gpu::TextureFormat::Rgba16Float);
  using Shape = bool (*)(uint32_t, uint32_t);
  const std::pair<const char*, Shape> maps[] = {
      {"band", [](uint32_t, uint32_t y) { return y < 16; }},
      {"disc",
       [](uint32_t x, uint32_t y) {
         return (float(x) - 30) * (float(x) - 30) + (float(y) - 25) * (float(y) - 25) < 36;
       }},
      {"texel", [](uint32_t x, uint32_t y) { return x == 50 && y == 33; }},
      {"none", [](uint32_t, uint32_t) { return false; }},
      {"all", [](uint32_t, uint32_t) { return true; }},
  };
  for (const auto& [name, shape] : maps) {
    std::vector<uint8_t> bytes;
    for (uint32_t y = 0; y < MH; ++y)
      for (uint32_t x = 0; x < MW; ++x) bytes.push_back(shape(x, y) ? 255 : 0);
    const GpuTex map = e.upload_gray8(MW, MH, bytes);
    for (float sigma : {0.54f, 4.05f, 14.0f}) {
      std::optional<gpu::PixelRect> need;
      const auto blur = test::record([&](gpu::CommandEncoder& enc) {
        // The reach and the real blur are recorded from the same map and sigma, so the rectangle
        // can be checked against the pixels.
        need = chains::map_blur_reach(e, enc, map, frame, sigma);
        GpuTex b = wide_blur(e, enc, map, sigma);
        GpuTex out = e.acquire_target(W, H, gpu::TextureFormat::Rgba32Float);
        // Stretches the blurred 60 x 40 map over the 240 x 160 frame, so each frame pixel holds
        // the value read at its own uv.
        PassUniforms u;
        u.size = size_of(W, H);
        e.run_pass(enc, "copy", shaders::body("copy"), out, b, nullptr, nullptr, nullptr, u);
        e.release_target(std::move(b));
        return out;
      });
      ASSERT_TRUE(need) << name;
      // The limit lies slightly below a half to leave room for rounding. A map without sky has no
      // such pixel, so there the test asks merely that a rectangle is returned.
      for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x)
          if (blur[(size_t(y) * W + x) * 4] >= 0.499f) {
            ASSERT_TRUE(x >= need->x && x < need->x + need->width && y >= need->y &&
                        y < need->y + need->height)
                << name << " sigma " << sigma << " at " << x << ", " << y;
          }
    }
  }
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  std::vector<float> px(size_t(W) * H * 4);
  for (float& v : px) v = d(rng);
  // The second picture is 3 everywhere, a value that a blur of numbers in 0..1 cannot reach, so
  // leftovers from it stand out.
  const GpuTex seen = test::upload(W, H, px),
               other = test::upload(W, H, std::vector<float>(px.size(), 3));
  // Starts on row 7, the second half of the pair that holds rows 6 and 7, so the partial blur has
  // to begin within a pair.
  const gpu::PixelRect part{30, 7, 150, 41};
  const auto narrow = [&](const GpuTex& picture, std::optional<gpu::PixelRect> need) {
    return test::record([&](gpu::CommandEncoder& enc) {
      return chains::narrow_blur(e, enc, picture, 2.7f, need).tex;
    });
  };
  // Another picture's blur first leaves the pool's targets holding it.
  narrow(other, std::nullopt);
  // The partial blur runs first, while the pooled targets may still hold the other picture;
  // running the whole one first could leave the right pixels behind and hide a gap.
  const auto made = narrow(seen, part), whole = narrow(seen, std::nullopt);
  for (uint32_t y = part.y; y < part.y + part.height; ++y)
    for (uint32_t x = part.x; x < part.x + part.width; ++x)
      for (int c = 0; c < 3; ++c) {
        // Compares the packed channels directly, so both rows of a pair are checked at once and
        // must match exactly.
        const size_t i = (size_t(y / 2) * W + x) * 4 + size_t(c);
        ASSERT_EQ(made[i], whole[i]) << x << ", " << y;
      }
}

// The water's coefficients made on a crop around the water are the whole
// picture's inside it, and the whole picture's are 0 outside it; without
// water none are made.
TEST(SkyChain, WaterFitOnACropIsTheWholePicturesFit) {
  constexpr uint32_t W = 400, H = 300;
  Engine& e = test::engine();
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  std::vector<float> px(size_t(W) * H * 4);
  for (float& v : px) v = d(rng);
  const GpuTex picture = test::upload(W, H, px);
  // Copies the coefficients into a float target of the given size. With the crop's own size each
  // crop pixel lands on one output pixel.
  const auto read_at = [&](const GpuTex& coef, uint32_t w, uint32_t h) {
    return test::record([&](gpu::CommandEncoder& enc) {
      GpuTex out = e.acquire_target(w, h, gpu::TextureFormat::Rgba32Float);
      PassUniforms u;
      u.size = size_of(float(w), float(h));
      e.run_pass(enc, "copy", shaders::body("copy"), out, coef, nullptr, nullptr, nullptr, u);
      return out;
    });
  };
  for (const bool wet : {true, false}) {
    std::vector<uint8_t> bytes;
    // The map is a quarter of the picture's size, 100 x 75, with its water in the lower right
    // corner: columns from 61 and rows from 56.
    for (uint32_t y = 0; y < H / 4; ++y)
      for (uint32_t x = 0; x < W / 4; ++x)
        bytes.push_back(wet && y > 55 && x > 60 ? uint8_t(80 + 2 * x) : 0);
    const GpuTex water = e.upload_gray8(W / 4, H / 4, bytes);
    // Optional because both are filled in after the encoder is made; they are recorded into the
    // same one and read after the submit.
    std::optional<chains::WetFit> fit;
    std::optional<GpuTex> whole;
    auto enc = e.device.create_command_encoder("test");
    fit = chains::wet_fit(e, enc, water, picture, 12, 0.001f);
    whole = reduced_guided_fit(e, enc, water, picture, 12, 0.001f);
    e.queue.submit(enc.finish());
    ASSERT_TRUE(fit && whole);
    const gpu::PixelRect c = fit->crop;
    // A crop without area is how a picture without water is reported, so there is nothing more to
    // compare.
    if (!wet) {
      EXPECT_EQ(c.width * c.height, 0u);
      continue;
    }
    // A crop as large as the picture would make the comparison below say nothing about cropping.
    ASSERT_LT(c.width * c.height, W * H);
    const auto want = read_at(*whole, W, H), got = read_at(fit->coef, c.width, c.height);
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x)
        for (int k = 0; k < 2; ++k) {
          // The coefficients are the first two channels. Outside the crop they must be exactly 0,
          // as leaving those pixels out would otherwise change the result.
          const float v = want[(size_t(y) * W + x) * 4 + size_t(k)];
          const bool in = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height;
          if (!in) {
            ASSERT_EQ(v, 0.0f) << x << ", " << y;
          } else {
            // A half-float step at most, where its uv rounds apart.
            ASSERT_NEAR(got[(size_t(y - c.y) * c.width + x - c.x) * 4 + size_t(k)], v,
                        1e-3f * std::fabs(v) + 1e-6f)
                << x << ", " << y;
          }
        }
    e.release_target(std::move(fit->coef));
    e.release_target(std::move(*whole));
  }
}

// A landscape: bright blue sky above 40 % of the height, dark ground below.
struct Scene {
  static constexpr uint32_t W = 48, H = 32;
  std::vector<float> px;
  RenderInputs in;
  Scene() {
    std::vector<uint8_t> map;
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x) {
        // The sky takes 32 * 2 / 5 = 12 rows in whole numbers, and the map has the picture's own
        // size, so the edge falls between two rows in both.
        const bool sky = y < H * 2 / 5;
        const V3 c = sky ? V3{0.45f, 0.6f, 0.95f} : V3{0.08f, 0.1f, 0.05f};
        px.insert(px.end(), {c.x, c.y, c.z, 1});
        map.push_back(sky ? 255 : 0);
      }
    in.maps.emplace(Aux::Sky, test::engine().upload_gray8(W, H, map));
    // Red at its top, blue below; wide enough to show whole above the horizon.
    std::vector<uint8_t> sky;
    // 64 x 16 scaled by 0.75 is 48 x 12, exactly the frame's width and the twelve rows of sky, so
    // the red half lands in the upper six rows.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 64; ++x)
        sky.insert(sky.end(), y < 8 ? std::initializer_list<uint8_t>{230, 20, 20, 255}
                                    : std::initializer_list<uint8_t>{20, 40, 230, 255});
    in.skies.emplace("red.jpg", test::engine().upload_rgba8(64, 16, sky));
  }
};

TEST(SkyChain, PassesThroughWithoutMapPictureOrAmount) {
  Scene s;
  RenderInputs no_map;
  // The picture is there under the name the edit asks for, so the missing map is the single reason
  // to pass through.
  no_map.skies.emplace("red.jpg", test::engine().upload_rgba8(1, 1, std::vector<uint8_t>(4, 9)));
  // In turn: no sky map, a name that no picture has, amount 0, and no picture named.
  const std::pair<const char*, const RenderInputs*> cases[] = {
      {R"({"asset": "red.jpg"})", &no_map},
      {R"({"asset": "missing.jpg"})", &s.in},
      {R"({"amount": 0, "asset": "red.jpg"})", &s.in},
      {R"({"amount": 50})", &s.in},
  };
  for (const auto& [params, in] : cases)
    test::expect_near_all(test::run_edit(s.px, Scene::W, Scene::H, edit_of("sky", params), *in),
                          s.px, 2e-3f);
}

TEST(SkyChain, RedTopOfTheNewSkyStaysAtTheTopAtEveryEdge) {
  Scene s;
  for (int close : {0, 50, 80, 100}) {
    const std::string params =
        R"({"asset": "red.jpg", "haze": 0, "defocus": 0, "close": )" + std::to_string(close) + "}";
    const auto out = test::run_edit(s.px, Scene::W, Scene::H, edit_of("sky", params), s.in);
    // The middle pixel of the top row.
    const V3 top = at(out, Scene::W / 2);
    // Neither the old sky, 0.45 red against 0.95 blue, nor the new one's blue half could pass
    // this, so the new sky has to be there and the right way up.
    EXPECT_GT(top.x, 2 * top.z) << "close " << close;
    for (float v : out) ASSERT_TRUE(std::isfinite(v)) << close;
  }
}

// A scene whose maps are a quarter of its size, with water and depth, and a
// sky picture of small checks; uploaded anew, nothing a render
// kept belongs to it.
struct WideScene {
  static constexpr uint32_t W = 240, H = 160;
  std::vector<float> px;
  RenderInputs in;
  WideScene() {
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x) {
        const float t = float(x) / W;
        // Sky fills rows 0 to 63, land 64 to 127 and water 128 to 159.
        const V3 c = y < H * 2 / 5   ? V3{0.4f + 0.1f * t, 0.55f, 0.9f}
                     : y < H * 4 / 5 ? V3{0.1f, 0.08f + 0.1f * t, 0.05f}
                                     : V3{0.2f, 0.3f, 0.4f + 0.1f * t};
        px.insert(px.end(), {c.x, c.y, c.z, 1});
      }
    Engine& e = test::engine();
    std::vector<uint8_t> sky, water, depth;
    // The maps are 60 x 40 and their borders match the picture's: 16 map rows of sky are 64
    // picture rows, and water from row 32 starts at picture row 128.
    for (uint32_t y = 0; y < H / 4; ++y)
      for (uint32_t x = 0; x < W / 4; ++x) {
        sky.push_back(y < H / 10 ? 255 : 0);
        water.push_back(y >= H / 5 ? 255 : 0);
        depth.push_back(uint8_t(255 - 6 * y));
      }
    in.maps.emplace(Aux::Sky, e.upload_gray8(W / 4, H / 4, sky));
    in.maps.emplace(Aux::Water, e.upload_gray8(W / 4, H / 4, water));
    in.maps.emplace(Aux::Depth, e.upload_gray8(W / 4, H / 4, depth));
    std::vector<uint8_t> pic;
    // Checks of 6 x 5 texels in green show a blur or a shift, while the ramps in red and blue tell
    // the places apart.
    for (uint32_t y = 0; y < 60; ++y)
      for (uint32_t x = 0; x < 160; ++x)
        pic.insert(pic.end(), {uint8_t(40 + x), uint8_t((x / 6 + y / 5) % 2 ? 220 : 60),
                               uint8_t(90 + 2 * y), 255});
    in.skies.emplace("dusk.jpg", e.upload_rgba8(160, 60, pic));
  }
};

// The placed sky, its reflection and the map's blurs are kept between
// renders: each slider they read, changed from one render to the next,
// gives what a render of fresh inputs gives, as does going back.
TEST(SkyChain, KeptTexturesFollowEverySliderTheyRead) {
  const char* base = R"({"asset": "dusk.jpg", "defocus": 20, "reflection": 60})";
  const char* changed[] = {
      R"({"asset": "dusk.jpg", "defocus": 20, "reflection": 60, "warmth": 50})",
      R"({"asset": "dusk.jpg", "defocus": 20, "reflection": 60, "brightness": -40})",
      R"({"asset": "dusk.jpg", "defocus": 20, "reflection": 60, "haze": 90})",
      R"({"asset": "dusk.jpg", "defocus": 70, "reflection": 60})",
      R"({"asset": "dusk.jpg", "defocus": 0, "reflection": 60})",
      R"({"asset": "dusk.jpg", "defocus": 20, "reflection": 60, "offsetX": 40})",
      R"({"asset": "dusk.jpg", "defocus": 20, "reflection": 60, "flip": true})",
      R"({"asset": "dusk.jpg", "defocus": 20, "reflection": 60, "horizon": 50})",
      R"({"asset": "dusk.jpg", "defocus": 20, "reflection": 60, "amount": 70, "close": 90})",
  };
  // Uploaded once and used for the whole test, so what one render keeps for its textures can be
  // met by the next.
  const WideScene kept;
  const auto render = [](const WideScene& s, const char* params) {
    return test::run_edit(s.px, WideScene::W, WideScene::H, edit_of("sky", params), s.in);
  };
  // Builds a new scene for each call, which gives the reference without anything kept.
  const auto fresh = [&](const char* params) { return render(WideScene(), params); };
  const std::vector<float> plain = fresh(base);
  // Fills the kept textures with the base settings, so the first changed slider already meets
  // stale ones.
  render(kept, base);
  for (const char* params : changed) {
    const std::vector<float> want = fresh(params);
    // Each change has to be visible, as a slider without effect would pass even if an old texture
    // were used.
    float moved = 0;
    for (size_t i = 0; i < want.size(); ++i) moved = std::max(moved, std::fabs(want[i] - plain[i]));
    EXPECT_GT(moved, 0.01f) << params;
    // First the changed settings over textures kept from the base, then the base again over those
    // kept from the change.
    test::expect_near_all(render(kept, params), want, 1e-5f);
    test::expect_near_all(render(kept, base), plain, 1e-5f);
  }
}

// The blurred placement drawn at its blur's reduced size against the
// full-size placement blurred, both read back over the frame by uv, on a
// plasma sky picture made by ImageMagick: within the reduced road's
// tolerance in 8-bit display steps, at the chain's defocus and reflection
// radii, narrow and wide.
TEST(SkyChain, PlacedBlurStaysWithinTheReducedRoadsTolerance) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("quenlory-sky-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "sky.rgba";
  // Writes raw bytes without a header, 1600 * 600 * 4 = 3840000 of them, so the file can be read
  // straight into the vector. The seed fixes the plasma.
  const std::string make =
      "convert -size 1600x600 -seed 4 plasma:fractal -blur 0x1 -depth 8 'RGBA:" + file.string() +
      "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes(1600 * 600 * 4);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  // A file shorter than the vector leaves the stream failed, which ends the test here.
  ASSERT_TRUE(in);
  std::filesystem::remove_all(dir);
  Engine& e = test::engine();
  constexpr uint32_t W = 1800, H = 1200;
  const GpuTex P = e.upload_rgba8(1600, 600, bytes);
  const GpuTex st = test::upload(
      4, 1, {0.3f, 0.4f, 0.6f, 0.45f, 0.5f, 0.5f, 0.6f, 0.8f, 1, 1, 1, 1, 0.7f, 0.75f, 0.8f, 1});
  const GpuTex frame = e.acquire_target(W, H, gpu::TextureFormat::Rgba16Float);
  PassUniforms u;
  u.size = size_of(W, H);
  u.p0 = {1, 0.2f, 0.1f, 0.4f};
  u.p1 = {0.2f, 0.2f, 0.1f, 0};
  u.p2 = {0.5f, 0.5f, 0, 0};
  u.p3 = {1600, 600, 0, 0};
  const struct {
    float mirror, radius, texels;
    bool wide;
  } cases[] = {{0, 4.32f, 2, true}, {0, 9.5f, 2, false},     {0, 12.96f, 2, true},
               {0, 21.6f, 2, true}, {1, 2.7f, 1.25f, false}, {1, 9, 1.25f, false}};
  // The cases without mirror are the defocus, the mirrored ones the reflection; wide picks which
  // blur the callback runs.
  for (const auto& [mirror, radius, texels, wide] : cases) {
    u.p4 = {mirror, 0, 0, 0};
    // The names are copied in the capture because a lambda in C++17 cannot capture the parts of a
    // structured binding.
    auto render = [&, radius = radius, texels = texels, wide = wide](bool full) {
      // The engine is shared by the tests, so the switch is set back once the pixels are read.
      e.full_size_blurs = full;
      auto px = test::record([&](gpu::CommandEncoder& enc) {
        // The callback gets the placed sky to blur. The result may be smaller than the frame, and
        // the copy below brings both roads to the frame's size.
        GpuTex b =
            chains::placed_blur(e, enc, frame, P, st, u, radius, texels, [&](const GpuTex& t) {
              return wide ? wide_blur(e, enc, t, radius) : blur_any(e, enc, t, radius);
            });
        GpuTex out = e.acquire_target(W, H, gpu::TextureFormat::Rgba32Float);
        e.run_pass(enc, "copy", shaders::body("copy"), out, b, nullptr, nullptr, nullptr, u);
        e.release_target(std::move(b));
        return out;
      });
      e.full_size_blurs = false;
      return px;
    };
    // The full-size road is the reference for the reduced one.
    const auto want = render(true), got = render(false);
    ASSERT_EQ(got.size(), want.size());
    std::vector<float> d;
    double sum = 0;
    for (size_t i = 0; i < got.size(); ++i)
      if (i % 4 != 3) {
        // The difference is taken after display encoding and in steps of 1/255, where an equal
        // error weighs more in the shadows than it does in linear light.
        d.push_back(std::fabs(test::srgb_enc(got[i]) - test::srgb_enc(want[i])) * 255);
        sum += d.back();
      }
    std::sort(d.begin(), d.end());
    const std::string what = std::to_string(radius) + (mirror > 0 ? " mirrored" : "");
    // Of 1800 * 1200 * 3 = 6480000 sorted differences this is the one 6480 from the end: 99.9 %
    // must lie within one step, the worst within three and the mean within a quarter.
    EXPECT_LE(d[d.size() - d.size() / 1000], 1.0f) << what;
    EXPECT_LE(d.back(), 3.0f) << what;
    EXPECT_LE(sum / double(d.size()), 0.25) << what;
  }
}

}  // namespace
}  // namespace quenlory
