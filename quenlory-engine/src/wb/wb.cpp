// White balance as von Kries gains between black-body cone responses.
#include "engine/wb.h"

#include <algorithm>
#include <cmath>

namespace quenlory::wb {

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<double, 9>;

// Row-major, from RGB to cone responses. kKInv must stay its inverse, so that equal gains leave a
// colour's hue alone.
constexpr Mat3 kK = {0.513541, 0.54262,  -0.01557, -0.220037, 1.147699,
                     0.063332, 0.002561, 0.052085, 1.006256};
constexpr Mat3 kKInv = {1.6177531250476838,    -0.768186786003338,   0.0733801554357498,
                        0.311272114931236,     0.725997482673762,    -0.04087664147415305,
                        -0.020229120481706987, -0.03562339258211463, 0.9957119592758804};
constexpr Vec3 kWhite = {1.040591, 0.990994, 1.060902};

// A bell curve of height 1 at mu, with width s1 below the peak and s2 above it.
double lobe(double l, double mu, double s1, double s2) {
  const double t = (l - mu) / (l < mu ? s1 : s2);
  return std::exp(-0.5 * t * t);
}

// Odd and strictly rising, which lets slider_for invert it. Steps are fine near zero and coarse at
// the ends: 50 gives 97.5 mired, 100 gives 480.
double mired_shift(double g) { return g + 0.00038 * g * g * g; }

Vec3 gains(double temp, double tint, double as_shot) {
  const double t0 = std::clamp(as_shot, kMinKelvin, kMaxKelvin);
  const Vec3 c0 = cones_of_light(t0);
  // A positive temp lowers the mired of the light divided by, which warms the picture. From 5000
  // K, temp 50 goes from 200 to 102.5 mired, about 9756 K before the clamp. The floor of 20 keeps
  // the divisor above zero.
  const double t1 =
      std::clamp(1e6 / std::max(1e6 / t0 - mired_shift(temp), 20.0), kMinKelvin, kMaxKelvin);
  const Vec3 c1 = cones_of_light(t1);
  return {c0[0] / c1[0] * std::exp2(0.1 * tint / 100),
          c0[1] / c1[1] * std::exp2(-0.16 * tint / 100),
          c0[2] / c1[2] * std::exp2(0.12 * tint / 100)};
}

// The slider value whose mired shift is o.
double slider_for(double o) {
  if (o >= 480) return 100;
  if (o <= -480) return -100;
  double g = o / 3;
  // Newton's method; the slope is at least 1, so the division cannot fail.
  for (int i = 0; i < 30; ++i) g -= (mired_shift(g) - o) / (1 + 0.00114 * g * g);
  return std::clamp(g, -100.0, 100.0);
}

}  // namespace

std::array<double, 3> cones_of_light(double kelvin) {
  const double T = std::clamp(kelvin, kMinKelvin, kMaxKelvin);
  double X = 0, Y = 0, Z = 0;
  for (int i = 0; i <= 80; ++i) {
    const double l = 380.0 + 5.0 * i;
    const double m = l * 1e-9;
    // Planck's law without its constant factor, which cancels in the division by Y below.
    const double B = 1 / (std::pow(m, 5) * (std::exp(0.014388 / (m * T)) - 1));
    X += B * (1.056 * lobe(l, 599.8, 37.9, 31.0) + 0.362 * lobe(l, 442.0, 16.0, 26.7) -
              0.065 * lobe(l, 501.1, 20.4, 26.2));
    Y += B * (0.821 * lobe(l, 568.8, 46.9, 40.5) + 0.286 * lobe(l, 530.9, 16.3, 31.1));
    Z += B * (1.217 * lobe(l, 437.0, 11.8, 36.0) + 0.681 * lobe(l, 459.0, 26.0, 13.8));
  }
  const double x = X / Y, z = Z / Y;
  return {0.401288 * x + 0.650173 - 0.051461 * z, -0.250268 * x + 1.204414 + 0.045854 * z,
          -0.002079 * x + 0.048952 + 0.953127 * z};
}

std::array<float, 9> balance_matrix(double temp, double tint, double as_shot_kelvin) {
  const Vec3 g = gains(temp, tint, as_shot_kelvin);
  Mat3 n{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) n[r * 3 + c] += kKInv[r * 3 + k] * g[k] * kK[k * 3 + c];
  // The luma that white gets from n, since row sums are its image of (1, 1, 1). Dividing by it
  // keeps white's luma at 1.
  const double s =
      0.2627 * (n[0] + n[1] + n[2]) + 0.678 * (n[3] + n[4] + n[5]) + 0.0593 * (n[6] + n[7] + n[8]);
  std::array<float, 9> m;
  for (int i = 0; i < 9; ++i) m[i] = float(n[i] / s);
  return m;
}

std::optional<std::pair<double, double>> solve_balance(const std::array<float, 3>& colour,
                                                       double as_shot) {
  const double r = colour[0], g = colour[1], b = colour[2];
  if (std::min({r, g, b}) > 0.98 || std::max({r, g, b}) < 0.002 || std::min({r, g, b}) <= 0)
    return std::nullopt;
  Vec3 lms{};
  for (int k = 0; k < 3; ++k) lms[k] = kK[k * 3] * r + kK[k * 3 + 1] * g + kK[k * 3 + 2] * b;
  if (lms[0] <= 0 || lms[1] <= 0 || lms[2] <= 0) return std::nullopt;
  // Only ratios to the third cone are matched, because balance_matrix rescales the result anyway.
  // That leaves two equations for temp and tint.
  const double f = std::log2(kWhite[0] / lms[0]) - std::log2(kWhite[2] / lms[2]);
  const double h = std::log2(kWhite[1] / lms[1]) - std::log2(kWhite[2] / lms[2]);
  // First guess from a linear model inverted by hand: x is the shift in hundreds of mired, y is
  // tint / 100. The tint slopes are differences of the exponents in gains, 0.1 - 0.12 = -0.02 and
  // -0.16 - 0.12 = -0.28.
  const double x = (0.02 * h - 0.28 * f) / -0.21592;
  const double y = (0.822 * h - 0.712 * f) / -0.21592;
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;

  // Slider limits that hold the target between 500 and 20 mired; at 5000 K they stand for shifts
  // of -300 and 180.
  const double lo = slider_for(1e6 / as_shot - 500), hi = slider_for(1e6 / as_shot - 20);
  double temp = std::min(std::max(slider_for(100 * x), lo), hi);
  double tint = std::clamp(100 * y, -100.0, 100.0);
  auto residuals = [&](double t, double n) {
    const Vec3 gg = gains(t, n, as_shot);
    const double ls = std::log2(gg[2]);
    return std::pair(std::log2(gg[0]) - ls - f, std::log2(gg[1]) - ls - h);
  };
  for (int i = 0; i < 12; ++i) {
    const auto [r0, r1] = residuals(temp, tint);
    const auto [a0, a1] = residuals(temp + 0.05, tint);
    const auto [b0, b1] = residuals(temp, tint + 0.05);
    const double j00 = (a0 - r0) / 0.05, j10 = (a1 - r1) / 0.05;
    const double j01 = (b0 - r0) / 0.05, j11 = (b1 - r1) / 0.05;
    const double det = j00 * j11 - j01 * j10;
    // With no usable slope, the estimate reached so far is kept.
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) break;
    const double dt = (j11 * r0 - j01 * r1) / det;
    const double dn = (-j10 * r0 + j00 * r1) / det;
    // A colour out of reach ends at a limit instead of failing.
    temp = std::clamp(temp - dt, lo, hi);
    tint = std::clamp(tint - dn, -100.0, 100.0);
    if (std::fabs(dt) + std::fabs(dn) < 0.001) break;
  }
  temp = std::round(temp * 100) / 100;
  tint = std::round(tint);
  if (!std::isfinite(temp) || !std::isfinite(tint)) return std::nullopt;
  return std::pair(temp, tint);
}

}  // namespace quenlory::wb
