// Curves from parameters, their evaluation and lookup, and the white-balance
// model with its solver.
#include <cmath>
#include <limits>

#include "contract/json.h"
#include "engine/curves.h"
#include "engine/wb.h"
#include "support.h"

namespace quenlory {
namespace {

using test::params;

using Pts = std::vector<CurvePoint>;
// Two points on y = x. The parser hands these back when it can't use what it was given, and a row
// of zero sliders gives them too.
const Pts kIdentity = {{0, 0}, {1, 1}};

TEST(Curves, ParsePointsKeepsOrderAndFallsBackToIdentity) {
  // The three names cover the ways a list can fall short: a single point, entries of the wrong
  // shape or type, and points out of order.
  const ParamMap p = params(R"({
    "one": [[0.5, 0.7]], "bad": [[0.2], "x", [0.3, "y"], [0.4, 0.6, 9]],
    "mixed": [[1, 1], [0, 0.2], [0.5, 0.5]], "num": 3})");
  EXPECT_EQ(curves::parse_pts(p, "one"), kIdentity);
  EXPECT_EQ(curves::parse_pts(p, "num"), kIdentity);
  EXPECT_EQ(curves::parse_pts(p, "missing"), kIdentity);
  EXPECT_EQ(curves::parse_pts(p, "bad"), kIdentity);  // one valid point only
  // Points come back in the order given, x = 1 first; putting them in order is left to the
  // evaluation, which has its own "sorted first" case.
  EXPECT_EQ(curves::parse_pts(p, "mixed"), (Pts{{1, 1}, {0, 0.2f}, {0.5f, 0.5f}}));
}

TEST(Curves, ZonePoints) {
  struct Case {
    // The values run from the brightest zone to the darkest: the last moves the point at x =
    // 0.125, the first the one at 0.875. A value of 100 moves y by 0.12, so 0.125 becomes 0.245. A
    // value of 400 would put 0.625 at 1.105; it stops at 1.0, and the next point then sits 0.005
    // above it, at 1.005, so that y still rises.
    std::array<float, 4> z;
    Pts want;
  } cases[] = {
      {{0, 0, 0, 0}, kIdentity},
      {{0, 0, 0, 100},
       {{0, 0}, {0.125f, 0.245f}, {0.375f, 0.375f}, {0.625f, 0.625f}, {0.875f, 0.875f}, {1, 1}}},
      {{0, 400, 0, 0},
       {{0, 0}, {0.125f, 0.125f}, {0.375f, 0.375f}, {0.625f, 1.0f}, {0.875f, 1.005f}, {1, 1}}},
      {{-100, 0, 0, 0},
       {{0, 0}, {0.125f, 0.125f}, {0.375f, 0.375f}, {0.625f, 0.625f}, {0.875f, 0.755f}, {1, 1}}},
  };
  for (const Case& c : cases) {
    Pts got = curves::zone_points(c.z);
    // ASSERT, since the loop below indexes both lists. Zero sliders must give the two identity
    // points, not six points on the line.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].first, c.want[i].first, 1e-6);
      EXPECT_NEAR(got[i].second, c.want[i].second, 1e-6) << i;
    }
  }
  const ParamMap p = params(R"({"zones": {"r": [10, "x", 30], "g": 5}})");
  // An entry that isn't a number counts as 0 and so does a missing fourth one; a zone or a "zones"
  // value of the wrong type gives four zeros.
  EXPECT_EQ(curves::zone_values(p, "r"), (std::array<float, 4>{10, 0, 30, 0}));
  EXPECT_EQ(curves::zone_values(p, "g"), (std::array<float, 4>{}));
  EXPECT_EQ(curves::zone_values(params(R"({"zones": 1})"), "r"), (std::array<float, 4>{}));
}

TEST(Curves, EvaluationIsMonotoneHermite) {
  using assets_gpu::eval_curve_pts;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Points 0.0005 apart in x count as one, and the later is dropped. A y of -1 is clamped to 0.
  // When NaN leaves no usable point, x itself comes back: 0.37 in, 0.37 out.
  struct Case {
    const char* what;
    Pts pts;
    float x, want;
  } cases[] = {
      {"identity", kIdentity, 0.3f, 0.3f},
      {"below the first point", {{0.2f, 0.1f}, {0.8f, 0.9f}}, 0.1f, 0.1f},
      {"above the last point", {{0.2f, 0.1f}, {0.8f, 0.9f}}, 0.95f, 0.9f},
      {"two points are a line", {{0, 0.2f}, {1, 0.6f}}, 0.5f, 0.4f},
      {"sorted first", {{1, 1}, {0, 0}, {0.5f, 0.8f}}, 0.5f, 0.8f},
      {"close x keeps the first", {{0, 0}, {0.5f, 0.5f}, {0.5005f, 1}, {1, 1}}, 0.5f, 0.5f},
      {"y clamped", {{0, -1}, {1, 2}}, 0.0f, 0.0f},
      {"all NaN", {{nan, nan}, {nan, 0}}, 0.37f, 0.37f},
      {"flat segment stays flat", {{0, 0}, {0.3f, 0.5f}, {0.7f, 0.5f}, {1, 1}}, 0.5f, 0.5f},
      // Secants 0 and 1 meet: tangent 0 there, 1 at the end; t = 0.5, h = 0.5:
      // y = 0.5 (3/4 - 2/8) + 0.5 (1/8 - 1/4) = 0.1875.
      {"hermite inside", {{0, 0}, {0.5f, 0}, {1, 0.5f}}, 0.75f, 0.1875f},
  };
  for (const Case& c : cases) EXPECT_NEAR(eval_curve_pts(c.pts, c.x), c.want, 1e-5) << c.what;
  // Monotone data gives a monotone curve.
  const Pts steep = {{0, 0}, {0.1f, 0.8f}, {0.2f, 0.85f}, {1, 1}};
  // The secants fall from 8 to 0.5 to 0.1875, a bend where a cubic with unlimited tangents could
  // overshoot and dip. The slack of 1e-6 covers float rounding only.
  float last = 0;
  for (int i = 0; i <= 100; ++i) {
    float y = eval_curve_pts(steep, i / 100.0f);
    EXPECT_GE(y, last - 1e-6f) << i;
    last = y;
  }
}

TEST(Curves, LutChainsMasterIntoChannelsAndFlagsTheLuminanceCurve) {
  auto ident = curves::build_curves_lut(ParamMap{});
  // 1024 entries of four floats: channel c of entry i is at 4 * i + c, and entry i stands for x =
  // i / 1023.
  ASSERT_EQ(ident.rgba.size(), 4096u);
  EXPECT_FALSE(ident.luma_in_use);
  EXPECT_NEAR(ident.rgba[4 * 1023], 1, 1e-6);
  EXPECT_NEAR(ident.rgba[4 * 511 + 3], 511 / 1023.0f, 1e-6);

  auto lut =
      curves::build_curves_lut(params(R"({"rgb": [[0, 0.2], [1, 1]], "r": [[0, 0], [1, 0.5]]})"));
  EXPECT_FALSE(lut.luma_in_use);
  const int i = 300;
  // m is the master curve, a line from 0.2 to 1. Red then runs its own curve on m, not on x: for i
  // = 300, x is about 0.293, m 0.435 and red 0.217. Green has no curve of its own and stays at m.
  const float x = i / 1023.0f, m = 0.2f + 0.8f * x;
  EXPECT_NEAR(lut.rgba[4 * i + 0], 0.5f * m, 1e-5);
  EXPECT_NEAR(lut.rgba[4 * i + 1], m, 1e-5);
  EXPECT_NEAR(lut.rgba[4 * i + 3], x, 1e-6);  // the luminance curve starts from x

  EXPECT_TRUE(
      curves::build_curves_lut(params(R"({"zones": {"luma": [0, 0, 0, 20]}})")).luma_in_use);
}

TEST(WhiteBalance, NeutralSlidersGiveTheIdentity) {
  for (double kelvin : {2000.0, 3200.0, 5500.0, 9000.0, 80000.0}) {
    auto m = wb::balance_matrix(0, 0, kelvin);
    // The matrix is row-major, so i % 4 == 0 picks the diagonal entries 0, 4 and 8.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], i % 4 == 0 ? 1 : 0, 1e-6) << kelvin;
  }
}

TEST(WhiteBalance, MatrixKeepsWhiteLuminanceAndWarmsWithTemp) {
  auto m = wb::balance_matrix(40, 10, 5500);
  float white[3];
  // Multiplying by white (1, 1, 1) is the sum of each row.
  for (int r = 0; r < 3; ++r) white[r] = m[r * 3] + m[r * 3 + 1] + m[r * 3 + 2];
  // The weights are the Rec. 2020 luminance weights; they add up to 1, so white starts at
  // luminance 1 and has to stay there.
  EXPECT_NEAR(0.2627 * white[0] + 0.678 * white[1] + 0.0593 * white[2], 1, 1e-5);
  EXPECT_GT(white[0], white[2]);  // warmer: red over blue
  // A shift past 20 mired stops at 50000 K; +-100 move 480 mired before the clamp.
  auto a = wb::balance_matrix(100, 0, 20000), b = wb::balance_matrix(80, 0, 20000);
  // 20000 K is 50 mired, which leaves 30 mired before the stop. Both sliders pass it and end at
  // the same temperature, hence the exact comparison.
  EXPECT_EQ(a, b);
}

TEST(WhiteBalance, ConesAreNormalisedAndOrdered) {
  auto warm = wb::cones_of_light(3000), cool = wb::cones_of_light(9000);
  EXPECT_GT(warm[0] / warm[2], cool[0] / cool[2]);
  // Temperatures are clamped to 2000 to 50000 K before use, so a light outside that range equals
  // the one at its nearer end bit for bit.
  EXPECT_EQ(wb::cones_of_light(100), wb::cones_of_light(2000));
  EXPECT_EQ(wb::cones_of_light(1e6), wb::cones_of_light(50000));
}

TEST(WhiteBalance, SolverFindsTheExampleAndRefusesBadPicks) {
  auto s = wb::solve_balance({0.5f, 0.4f, 0.3f}, 5500);
  ASSERT_TRUE(s);
  // The pair is temp first, then tint. The tint is compared exactly, as a whole number.
  EXPECT_NEAR(s->first, -41.24, 1e-9);
  EXPECT_EQ(s->second, -79);
  // Feeds the solution back into the matrix: the picked colour has to come out grey, with its
  // three channels within about 0.0004 of each other.
  auto m = wb::balance_matrix(s->first, s->second, 5500);
  float out[3];
  for (int r = 0; r < 3; ++r) out[r] = m[r * 3] * 0.5f + m[r * 3 + 1] * 0.4f + m[r * 3 + 2] * 0.3f;
  EXPECT_NEAR(out[0], 0.4146, 2e-4);
  EXPECT_NEAR(out[1], 0.415, 2e-4);
  EXPECT_NEAR(out[2], 0.4148, 2e-4);

  // Too bright, too dark, a zero channel and a negative one: each must give an empty result rather
  // than some extreme slider pair.
  const std::array<float, 3> refused[] = {
      {0.99f, 0.99f, 0.99f}, {0.001f, 0.001f, 0.001f}, {0.5f, 0.0f, 0.3f}, {0.5f, -0.1f, 0.3f}};
  for (const auto& c : refused) EXPECT_FALSE(wb::solve_balance(c, 5500)) << c[0] << "," << c[1];
  // A pick that is already grey is accepted and needs no correction, unlike the refused ones.
  auto grey = wb::solve_balance({0.3f, 0.3f, 0.3f}, 5500);
  ASSERT_TRUE(grey);
  EXPECT_NEAR(grey->first, 0, 0.02);
  EXPECT_EQ(grey->second, 0);
}

}  // namespace
}  // namespace quenlory
