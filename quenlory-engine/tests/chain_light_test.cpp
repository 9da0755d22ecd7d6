// The sun rays, twilight and golden hour chains: their passes against the
// formulas computed here on a few texels, and the chains' edge cases.
#include "chains/chain_kit.h"
#include "tool_math.h"

namespace quenlory {
namespace {

using namespace tm;
using test::edit_of;

// Steps through the range in strides of five so that neighbours differ: for n = 48, i = 10 takes
// 50 % 48 = 2, which is 2/48 of the way from a to b. The end b itself is not reached. Where five
// divides n the values repeat: n = 60 gives 12 different ones.
std::vector<float> values(uint32_t n, float a, float b) {
  std::vector<float> v;
  for (uint32_t i = 0; i < n; ++i) v.push_back(h16(a + (b - a) * float((i * 5) % n) / float(n)));
  return v;
}

// Walks 96 steps from each texel to the sun on the CPU, for a sun inside the frame, one outside it
// and one on its corner, and holds the red channel of three ways of running the shader to the same
// result.
TEST(LightChains, SunMarchAddsUpWhatBlocksTheLineToTheSun) {
  constexpr int W = 8, H = 6;
  const auto open = values(W * H, 0, 1), depth = values(W * H, 0.1f, 0.9f);
  GpuTex ot = grey(W, H, open), dt = grey(W, H, depth);
  // The openness with the depth beside it, as the chain packs them.
  std::vector<V3> pair;
  for (int i = 0; i < W * H; ++i) pair.push_back({open[size_t(i)], depth[size_t(i)], 0});
  GpuTex pt = test::upload(W, H, rgba(pair));
  // The plain pass and the variants the chain picks, which the sun's place
  // and the missing depth map may simplify, with the steps' depth read from
  // the map or from the openness's second channel.
  enum Road { kPlain, kChosen, kPacked };
  for (bool mapped : {false, true})
    for (const Vec4& p0 :
         {Vec4{0.5f, 0.2f, 0.3f, 0}, Vec4{1.3f, -0.2f, 0.8f, 0}, Vec4{0, 1, 0.3f, 0}})
      for (Road road : {kPlain, kChosen, kPacked}) {
        PassUniforms u;
        u.p0 = p0;
        // The depth texture stays bound when mapped is false, so the flag, or the variant picked
        // below, has to keep it out of the result.
        u.flags[2] = mapped ? 1.0f : 0.0f;
        u.size = size_of(W, H);
        const shaders::Variant v = road == kPlain
                                       ? shaders::Variant{"ls_sun_march", body_of("ls_sun_march")}
                                       : chains::march_pass(p0[0], p0[1], mapped, road == kPacked);
        const auto out = test::run(v.pass, v.text, road == kPacked ? pt : ot, u, &dt);
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x) {
            // Lengths are counted in picture widths: the full height of this 8 x 6 picture is
            // 0.75, so a step costs the same in both directions.
            const float ux = (x + 0.5f) / W, uy = (y + 0.5f) / H, ax = 1, ay = float(H) / W;
            const float len = std::hypot((p0[0] - ux) * ax, (p0[1] - uy) * ay);
            // The added 0.05 keeps the division by dp finite where the depth is 0.
            const float dp = mapped ? bilinear1(depth, W, H, ux, uy) + 0.05f : 1;
            float od = 0;
            for (int i = 0; i < 96; ++i) {
              // Samples sit at the middle of their steps, t running from near 0 at the texel to
              // near 1 at the sun.
              const float t = (i + 0.5f) / 96, px = mixf(ux, p0[0], t), py = mixf(uy, p0[1], t);
              // A point beyond the frame reads the nearest edge texel, and its distance from that
              // edge fades the reading to fully open over 0.08, so a sun outside the picture is
              // not blocked by smeared edge texels.
              const float qx = sat(px), qy = sat(py);
              const float out_ = smooth(0, 0.08f, std::hypot(px - qx, py - qy));
              // How far a sample counts as a blocker: at the texel's own depth the weight is t, so
              // 0.25 a quarter of the way along. With dp = 0.4 and a sample of 0.8 there, 0.75 * 2
              // = 1.5 is cut to 1 and the weight is 0.
              const float wd =
                  mapped
                      ? 1 - std::min(1.0f, (1 - t) * (bilinear1(depth, W, H, qx, qy) + 0.05f) / dp)
                      : 1;
              // The closed part of the sample times its weight times the step's length, so the sum
              // does not depend on the number of steps but on the distance covered.
              od += (1 - mixf(bilinear1(open, W, H, qx, qy), 1, out_)) * wd * len / 96;
            }
            // The third parameter lowers the absorption from 45 to 6: 0.3 gives 33.3 and 0.8 gives
            // 13.8. With nothing in the way od is 0 and the result 1.
            EXPECT_NEAR(out[4 * (y * W + x)], std::exp(-od * mixf(45, 6, p0[2])), 6e-3f)
                << x << "," << y << " mapped " << mapped << " " << v.pass;
          }
      }
}

// Smooth noise on a circle of n cells. Both neighbours are wrapped into 0..n-1, so the pattern
// closes on itself: x = 23.5 with n = 24 blends cells 23 and 0 half and half. It needs a whole n
// above 0.
float ring(float x, float n) {
  float i = std::floor(x), f = x - i;
  f = f * f * (3 - 2 * f);
  const float i0 = i - n * std::floor(i / n), i1 = (i + 1) - n * std::floor((i + 1) / n);
  return mixf(hash2(i0, n), hash2(i1, n), f);
}

// The expected colour of one texel: s is the source, tr what the march lets through, S the sky map
// and O the subject map. Rays and glow are added first and the disc is laid over the sum.
V3 cpu_sunrays(V3 s, float ux, float uy, float W, float H, float tr, float S, float O,
               const PassUniforms& u) {
  // Offsets are divided by the longer side, which keeps the disc and the falloff round in a
  // picture that is not square.
  const float big = std::max(W, H), dx = (ux - u.p1[0]) * W / big, dy = (uy - u.p1[1]) * H / big;
  const float r = std::hypot(dx, dy);
  // The angle as a fraction of a turn. At the centre it has no direction, so 0 stands in.
  const float a = r > 0.00001f ? (std::atan2(dy, dx) + float(M_PI)) / (2 * float(M_PI)) : 0;
  // Whole cell counts, because ring must close where the angle jumps from 1 back to 0. For 24 rays
  // they are 24, 43 and 84.
  const float rays = std::max(u.p1[2], 1.0f), ka = std::floor(rays + 0.5f),
              kb = std::floor(rays * 1.7f + 3), kc = std::floor(rays * 3.3f + 5);
  // Three layers of streaks: the finer ones take higher powers, which thins them, and smaller
  // weights.
  float beam = std::pow(ring(a * ka, ka), 1.4f) * mixf(0.4f, 1.3f, ring(a * ka + 0.5f, ka)) +
               0.7f * std::pow(ring(a * kb + 0.21f, kb), 2.2f) +
               0.35f * std::pow(ring(a * kc + 0.63f, kc), 3.0f);
  const float look = u.p0[1];
  // The streaks fade to an even 0.55 towards the centre, where the angle changes too fast to draw,
  // and again far out. In between they make up at most 65 % of the beam.
  beam = mixf(
      0.55f, beam * 0.75f,
      0.65f * smooth(0, 0.06f, r) * std::exp(-r / std::max(mixf(0.12f, 1.1f, look) * 0.9f, 0.05f)));
  const float pass_ = u.p1[3], bright = smooth(u.p2[0], u.p2[1], enc1(std::max(luma(s), 0.0f)));
  const float sub = u.flags[3] > 0.5f ? O : 0;
  // With a sky map a bright texel still counts as sky at 0.8 of its brightness, even where the map
  // says 0.
  const float sky = u.flags[1] > 0.5f ? std::max(S, bright * 0.8f) : bright;
  // Below 0.02 no ray gets through and above 0.7 nothing is held back. A look of 0.6 makes the
  // reach 0.12 + 0.98 * 0.6 = 0.708.
  const float way = smooth(0.02f, 0.7f, tr), len = mixf(0.12f, 1.1f, look);
  const float ray = way * beam * std::exp(-r / len) * (1 - smooth(len * 1.4f, len * 2.4f, r));
  // Rays are dimmed over the subject and over what is not sky. With pass_ = 0.3 a texel that is
  // wholly subject and no sky keeps 0.325 * 0.685, about 0.22 of them.
  const float front = mixf(1, 0.10f + 0.75f * pass_, sub) * mixf(0.55f + 0.45f * pass_, 1, sky);
  // The disc's edge is at least one pixel of the longer side wide. On this 10 pixel picture that
  // wins: a size of 0.6 gives a radius of 0.024 and an edge of 0.1.
  const float disc_r = u.p0[3] * 0.04f, free_ = sky * (1 - sub),
              e = std::max(disc_r * 0.18f, 1 / big);
  // Size 0 needs its own branch: the edge stays wider than 0, so the ramp alone would still draw
  // half a disc at the centre.
  const float disc = u.p0[3] > 0 ? (1 - smooth(disc_r - e, disc_r + e, r)) * free_ : 0;
  // The constants 0.004 and 0.03 keep both divisors above 0 when the disc's radius is 0.
  const float glow = u.p0[3] *
                     (0.9f * std::exp(-r / (disc_r * 1.6f + 0.004f)) +
                      0.35f * std::exp(-r / (disc_r * 6 + 0.03f))) *
                     mixf(0.25f + 0.4f * pass_, 1, free_) * smooth(0, 0.35f, tr + 0.15f);
  const V3 tint = warm({1, 0.90f, 0.74f}, u.p0[2]);
  const V3 add = tint * ((ray * 0.95f * front + glow * 0.9f) * u.p0[0]);
  // Light goes into the room left below 1, so a channel at or above white gains nothing, and
  // strong light is compressed by its own luma.
  V3 c = s + add * vmax(V3{1, 1, 1} - s, 0) * (1 / (1 + 0.6f * luma(add)));
  // The disc reaches full strength at an amount of 0.5 already.
  return mix3(c, mix3(tint, {1, 1, 1}, 0.5f) * 1.9f, disc * sat(u.p0[0] * 2));
}

TEST(LightChains, SunRaysFinalPassWithDiscGlowAndMaps) {
  constexpr uint32_t W = 10, H = 6;
  const auto px = varied(W, H);
  const auto tr = values(W * H, 0, 1), sky = values(W * H, 0.2f, 1), sub = values(W * H, 0, 0.8f);
  GpuTex src = test::upload(W, H, rgba(px)), trt = grey(W, H, tr), st = grey(W, H, sky),
         ot = grey(W, H, sub);
  for (bool maps : {false, true})
    for (float sun : {0.0f, 0.6f}) {
      PassUniforms u;
      u.p0 = {0.8f, 0.6f, 0.3f, sun};
      u.p1 = {0.45f, 0.4f, 24, 0.3f};
      u.p2 = {0.46f, 0.8025f, 0, 0};
      // The three maps are bound in both rounds. The flags decide whether sky and subject count,
      // while the march's result is used either way.
      u.flags = {0, maps ? 1.0f : 0.0f, 1, maps ? 1.0f : 0.0f};
      u.size = size_of(W, H);
      const auto out = test::run("t_sunrays", body_of("t_sunrays"), src, u, &trt, &st, &ot);
      for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
          const size_t i = y * W + x;
          expect_near3(
              at(out, i),
              cpu_sunrays(px[i], (x + 0.5f) / W, (y + 0.5f) / H, W, H, tr[i], sky[i], sub[i], u),
              6e-3f, std::to_string(i) + " sun " + std::to_string(sun));
        }
    }
}

TEST(LightChains, HorizonFromTheSkyMapRows) {
  // 48 x 64: one sample per texel. Sky in the rows above `rows`.
  for (int rows : {0, 1, 20, 64}) {
    std::vector<float> m(48 * 64, 0);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < 48; ++x) m[size_t(y * 48 + x)] = 1;
    GpuTex map = grey(48, 64, m);
    PassUniforms u;
    u.flags[2] = 1;
    // Without sky the answer is the middle, 0.5; otherwise it is the share of sky rows, as 20 / 64
    // = 0.3125.
    const float want = rows == 0 ? 0.5f : float(rows) / 64;
    EXPECT_NEAR(test::run("ls_horizon", body_of("ls_horizon"), map, u)[0], want, 1e-3f) << rows;
    // The same map with its flag off must give the middle whatever its rows hold.
    u.flags[2] = 0;
    EXPECT_NEAR(test::run("ls_horizon", body_of("ls_horizon"), map, u)[0], 0.5f, 1e-3f);
  }
}

// The expected dusk for one texel: gl is the lamps' light, gla the horizon stored in its alpha,
// and gg the picture whose luma the sky's own brightness is measured against. Sky and land are
// made apart, mixed by the sky share, and the light is added last.
V3 cpu_twilight(V3 s, float uy, float S, V3 gl, float gla, V3 gg, const PassUniforms& u,
                bool mapped) {
  const V3 c = vmax(s, 0);
  const float amt = u.p0[0];
  const float sky = mapped ? S : 1 - smooth(0.1f, 0.75f, uy);
  const float line = std::clamp(gla + u.p0[3], 0.05f, 0.95f);
  // Height above the horizon line, 0 at the line and below it, 1 at the top edge. With the line at
  // 0.45 a texel at 0.05 gets 0.4 / 0.45 = 0.89.
  const float t = sat((line - uy) / std::max(line, 0.05f));
  // A sun 9 below the horizon gives dk = 1.5; above it dk is 0, and from 18 down it stays at 3.
  const float dk = std::clamp(-u.p1[0], 0.0f, 18.0f) / 6, v = u.p0[1] * 0.5f + 0.5f;
  const V3 glow = warm({1, 0.55f, 0.28f}, 0.2f);
  const V3 rose = mix3({0.85f, 0.45f, 0.6f}, {0.75f, 0.38f, 0.75f}, v);
  const V3 deep = mix3({0.16f, 0.24f, 0.62f}, {0.24f, 0.18f, 0.6f}, v);
  const V3 dusk = mix3(mix3(glow, rose, smooth(0, 0.35f, t)), deep, smooth(0.25f, 0.85f, t));
  // The sky darkens from 0.55 at the line towards 0.12 higher up, faster the larger dk is. The
  // small floor keeps the power's base above 0.
  const float level =
      mixf(0.55f, 0.12f, std::clamp(std::pow(std::max(t, 0.00001f), 0.7f) * dk, 0.0f, 1.0f));
  // Keeps the sky's own light and dark shapes. The floor of 0.001 guards a black gg, and the use
  // below limits the ratio to 0.4..2.
  const float own = luma(c) / std::max(luma(vmax(gg, 0)), 0.001f);
  const V3 sk = dusk * (level * std::clamp(own, 0.4f, 2.0f) * mixf(1, 0.6f, amt * 0.3f));
  // The land is darkened by two stops at full amount: 0.8 multiplies it by 2^-1.6, about 0.33.
  const V3 L = to_lab(c * std::exp2(-2 * amt));
  const auto wd = wheel_dir(mixf(230, 270, v));
  const float kk = amt * 0.03f * smooth(0.02f, 0.3f, L.x);
  V3 land =
      from_lab({L.x, L.y * (1 - 0.4f * amt) + kk * wd[0], L.z * (1 - 0.4f * amt) + kk * wd[1]});
  // A strip of afterglow on the land, strongest at the line, gone 0.25 below it and 0.02 above it.
  land =
      land +
      c * glow * (0.25f * amt * (1 - smooth(0, 0.25f, uy - line)) * smooth(-0.02f, 0, uy - line));
  V3 o = mix3(land, mix3(c, sk, amt), sky);
  return o + gl * (u.p0[2] * amt * 0.9f / (1 + luma(gl) * 0.8f));
}

TEST(LightChains, TwilightFinalPassOverSkyAndLand) {
  constexpr uint32_t W = 4, H = 10;
  const auto px = varied(W, H);
  const auto sky = values(W * H, 0, 1);
  std::vector<V3> gl, gg;
  for (uint32_t i = 0; i < W * H; ++i) {
    // Every third texel gets no light, so the unlit case is covered too.
    gl.push_back(h16(V3{0.1f, 0.07f, 0.04f} * float(i % 3)));
    // The source moved on by three texels, wrapping at the end, so that reading the source in its
    // place shows wherever the two differ.
    gg.push_back(h16(px[(i + 3) % px.size()]));
  }
  GpuTex src = test::upload(W, H, rgba(px)), st = grey(W, H, sky);
  GpuTex glt = test::upload(W, H, rgba(gl, h16(0.35f))), ggt = test::upload(W, H, rgba(gg));
  for (bool mapped : {false, true}) {
    PassUniforms u;
    u.p0 = {0.8f, 0.3f, 0.5f, 0.1f};
    u.p1 = {-9, 0, 0, 0};
    u.flags[2] = mapped ? 1.0f : 0.0f;
    u.size = size_of(W, H);
    const auto out = test::run("t_twilight", body_of("t_twilight"), src, u, &st, &glt, &ggt);
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x) {
        const size_t i = y * W + x;
        expect_near3(
            at(out, i),
            cpu_twilight(px[i], (y + 0.5f) / H, sky[i], gl[i], h16(0.35f), gg[i], u, mapped), 5e-3f,
            std::to_string(i));
      }
  }
}

// The expected golden colour of one texel from its mean brightness and mean square, whose
// difference tells flat areas from textured ones.
V3 cpu_golden(V3 s, float mean, float sq, const PassUniforms& u) {
  V3 c = vmax(s, 0);
  const float amt = u.p0[0], l = elum(c);
  const auto w = wheel_dir(48);
  // Rounding can put sq a little below the squared mean, so the variance is held at 0 before the
  // root.
  const float dev = std::sqrt(std::max(sq - mean * mean, 0.0f));
  const V3 A = to_lab(c);
  const float own = smooth(0.012f, 0.05f, A.y * w[0] + A.z * w[1]);
  // Counts as flat only where a texel is bright, its surroundings even and its colour weak, since
  // the three factors multiply. Such an area takes a fifth of the warmth.
  const float flat = smooth(0.75f, 0.92f, l) * (1 - smooth(0.03f, 0.08f, dev)) *
                     (1 - smooth(0.025f, 0.07f, chroma(A)));
  // Warmth -1 makes k 0, which removes the warming and the highlight term but not the shadow term
  // below, which has no k.
  const float k = std::max(0.0f, 1 + u.p0[2]) * (1 - 0.8f * flat);
  c = warm(c, 0.55f * amt * (1 - 0.8f * own) * k);
  const V3 L = to_lab(c);
  const float hi = smooth(0.35f, 0.9f, l) * (1 - smooth(0.98f, 1.1f, l));
  const float ka =
      0.05f * amt * hi * (1 - 0.85f * own) * k - 0.012f * amt * (1 - smooth(0.05f, 0.35f, l));
  float a = L.y + ka * w[0], b = L.z + ka * w[1];
  const float f =
      1 + 0.5f * amt * u.p0[1] * (1 - smooth(0.1f, 0.3f, std::hypot(a, b))) * (1 - 0.6f * own);
  a *= f, b *= f;
  // Adds contrast around a lightness of 0.7 and leaves the deepest shadows, the brightest tones
  // and flat areas as they are.
  const float lx = L.x + 0.12f * amt * (L.x - 0.7f) * smooth(0.1f, 0.4f, L.x) *
                             (1 - smooth(0.75f, 0.95f, L.x)) * (1 - flat);
  return from_lab({lx, a, b}) * std::exp2(0.12f * amt);
}

TEST(LightChains, GoldenFinalPassAndItsWarmthEdge) {
  constexpr uint32_t W = 8, H = 4;
  auto px = varied(W, H);
  px[5] = h16(V3{0.85f, 0.85f, 0.86f});  // a flat bright grey deck
  std::vector<V3> gm;
  for (uint32_t i = 0; i < W * H; ++i) {
    // Texel 5 gets a mean square equal to its squared mean, so a deviation of 0. The others get
    // 0.1, past the 0.08 where flatness ends.
    const float l = elum(px[i]), spread = i == 5 ? 0 : 0.1f;
    gm.push_back(h16(V3{l, l * l + spread * spread, 0}));
  }
  GpuTex src = test::upload(W, H, rgba(px)), gt = test::upload(W, H, rgba(gm));
  for (float warmth : {0.3f, -1.0f}) {
    PassUniforms u;
    u.p0 = {0.7f, 0.5f, warmth, 0};
    const auto out = pass("t_golden", src, u, &gt);
    for (size_t i = 0; i < px.size(); ++i)
      expect_near3(at(out, i), cpu_golden(px[i], gm[i].x, gm[i].y, u), 4e-3f, std::to_string(i));
  }
}

// The march's one-channel depth is kept for its map: a second render with
// the same maps makes fewer passes and gives the same pixels, and a new map
// of other depths gives what it gives on its own, for maps that step too
// sharply for the openness's grid and maps that the openness carries.
TEST(LightChains, SunRaysKeepTheirDepthForItsMap) {
  constexpr uint32_t W = 48, H = 32;
  const auto px = rgba(varied(W, H));
  Engine& e = test::engine();
  for (uint32_t step : {12u, 4u}) {
    const auto scene = [&](bool near_top) {
      // Each call uploads new textures, so nothing kept for an earlier scene can belong to the new
      // one.
      std::vector<uint8_t> sky, depth;
      for (uint32_t y = 0; y < H / 2; ++y)
        for (uint32_t x = 0; x < W / 2; ++x) {
          sky.push_back(y < H / 6 ? 255 : 0);
          depth.push_back(uint8_t(near_top ? step * y : 255 - step * y));
        }
      RenderInputs in;
      in.maps.emplace(Aux::Sky, e.upload_gray8(W / 2, H / 2, sky));
      in.maps.emplace(Aux::Depth, e.upload_gray8(W / 2, H / 2, depth));
      return in;
    };
    const Edit edit = edit_of("sunrays", R"({"amount": 100, "center": [0.5, 0.1]})");
    const auto render = [&](const RenderInputs& in, uint64_t* passes) {
      // The growth in created buffers stands for the number of passes, so the counts are good for
      // comparing renders and not as exact totals.
      const uint64_t before = e.device.stats().buffers_created;
      auto out = test::run_edit(px, W, H, edit, in);
      *passes = e.device.stats().buffers_created - before;
      return out;
    };
    uint64_t first = 0, again = 0, other = 0;
    const RenderInputs far_top = scene(false);
    // Rendered before the other scene, as the reference for what these depths give without a kept
    // neighbour.
    const std::vector<float> near_alone = render(scene(true), &other);
    const std::vector<float> made = render(far_top, &first);
    EXPECT_EQ(render(far_top, &again), made) << step;
    EXPECT_LT(again, first) << step;
    // Makes sure the two depth maps really lead to different pictures; otherwise the last
    // comparison would hold even with a stale depth.
    float moved = 0;
    for (size_t i = 0; i < made.size(); ++i)
      moved = std::max(moved, std::fabs(made[i] - near_alone[i]));
    EXPECT_GT(moved, 0.01f) << step;
    EXPECT_EQ(render(scene(true), &other), near_alone) << step;
  }
}

// The march is kept for the openness it went through: sliders the march does
// not read reuse it, and another picture, sun or penetration marches again,
// each render equal to one from maps that nothing was kept for.
TEST(LightChains, SunRaysKeepTheirMarchForTheSameOpenness) {
  constexpr uint32_t W = 40, H = 28;
  Engine& e = test::engine();
  const auto maps = [&] {
    std::vector<uint8_t> sky, depth, subject;
    for (uint32_t y = 0; y < H / 2; ++y)
      for (uint32_t x = 0; x < W / 2; ++x) {
        sky.push_back(y < H / 5 ? 255 : 0);
        depth.push_back(uint8_t(255 - 18 * y));
        // The subject is a block of 6 x 6 texels, columns 7 to 12 and rows 8 to 13 of the 20 x 14
        // map.
        subject.push_back(x > W / 6 && x < W / 3 && y > H / 4 ? 255 : 0);
      }
    RenderInputs in;
    in.maps.emplace(Aux::Sky, e.upload_gray8(W / 2, H / 2, sky));
    in.maps.emplace(Aux::Depth, e.upload_gray8(W / 2, H / 2, depth));
    in.maps.emplace(Aux::Subject, e.upload_gray8(W / 2, H / 2, subject));
    return in;
  };
  std::vector<V3> cols = varied(W, H);
  const auto first = rgba(cols);
  // A brighter patch in the sky and another below it change the openness.
  for (uint32_t y = 2; y < 12; ++y)
    for (uint32_t x = 20; x < 30; ++x) cols[y * W + x] = {0.9f, 0.9f, 0.85f};
  const auto second = rgba(cols);
  const RenderInputs kept = maps();
  const auto render = [&](const std::vector<float>& px, const char* params, const RenderInputs& in,
                          uint64_t* passes = nullptr) {
    const uint64_t before = e.device.stats().buffers_created;
    auto out = test::run_edit(px, W, H, edit_of("sunrays", params), in);
    if (passes) *passes = e.device.stats().buffers_created - before;
    return out;
  };
  const char* base = R"({"amount": 90, "center": [0.6, 0.15]})";
  uint64_t made = 0, again = 0;
  // The second render sets the count for one that reuses its march; the cases below are measured
  // against it.
  const auto one = render(first, base, kept, &made);
  EXPECT_EQ(render(first, base, kept, &again), one);
  EXPECT_LT(again, made);
  struct Case {
    const std::vector<float>* px;
    const char* params;
    bool marches;
  };
  // The order matters: the third case reuses the march that the second one made for the brighter
  // picture.
  const Case cases[] = {
      {&first, R"({"amount": 50, "look": 20, "warmth": -40, "sun": 70, "rays": 9,
                   "center": [0.6, 0.15]})",
       false},
      {&second, base, true},
      {&second, R"({"amount": 40, "center": [0.6, 0.15]})", false},
      {&first, R"({"amount": 90, "center": [0.3, 0.5]})", true},
      {&first, R"({"amount": 90, "center": [1.4, -0.3]})", true},
      {&first, R"({"amount": 90, "center": [0.6, 0.15], "penetration": 80})", true},
  };
  for (const Case& k : cases) {
    uint64_t passes = 0;
    const auto out = render(*k.px, k.params, kept, &passes);
    // The comparison render runs on fresh maps in between and must not push out the march kept for
    // the first ones.
    EXPECT_EQ(out, render(*k.px, k.params, maps())) << k.params;
    EXPECT_EQ(passes > again, k.marches) << k.params;
  }
}

TEST(LightChains, ChainEdgeCases) {
  constexpr uint32_t W = 12, H = 8;
  std::vector<V3> cols = varied(W, H);
  const auto px = rgba(cols);
  // Sun size 0: neither disc nor glow, the rays remain.
  const auto none = test::run_edit(px, W, H, edit_of("sunrays", R"({"amount": 100, "sun": 0})"));
  const auto some = test::run_edit(px, W, H, edit_of("sunrays", R"({"amount": 100, "sun": 80})"));
  float gained = 0, raised = 0;
  for (size_t i = 0; i < W * H; ++i) {
    // Sums the green change over the picture: rays alone must lighten it, and the disc with its
    // glow must add more.
    raised += none[4 * i + 1] - px[4 * i + 1];
    gained += some[4 * i + 1] - none[4 * i + 1];
  }
  EXPECT_GT(raised, 0.01f);
  EXPECT_GT(gained, 0.01f);
  // The sun outside the frame still sends rays in.
  const auto outside =
      test::run_edit(px, W, H, edit_of("sunrays", R"({"amount": 100, "center": [1.5, -0.5]})"));
  float in = 0;
  for (size_t i = 0; i < W * H; ++i) in += outside[4 * i] - px[4 * i];
  EXPECT_GT(in, 0.01f);
  // Golden at warmth -100 keeps only the shadow term and the lift: a grey
  // stays near grey.
  const auto grey = rgba(std::vector<V3>(W * H, V3{0.2f, 0.2f, 0.2f}));
  const auto g =
      test::run_edit(grey, W, H, edit_of("golden", R"({"amount": 100, "warmth": -100})"));
  // An even picture has a mean square equal to its squared mean, so the expected deviation is 0.
  const V3 want = cpu_golden(h16(V3{0.2f, 0.2f, 0.2f}), elum(h16(V3{0.2f, 0.2f, 0.2f})),
                             std::pow(elum(h16(V3{0.2f, 0.2f, 0.2f})), 2.0f), [] {
                               PassUniforms u;
                               u.p0 = {1, 0.5f, -1, 0};
                               return u;
                             }());
  expect_near3(at(g, 0), want, 4e-3f, "golden");
}

}  // namespace
}  // namespace quenlory
