// As-shot colour temperature: the camera-neutral colour through the inverse
// XYZ-to-camera matrix, then the nearest point of the Planckian locus.
#include "codecs/whitepoint.h"

#include <algorithm>
#include <cmath>

namespace quenlory::whitepoint {
namespace {

// Distance in CIE 1960 u, v from a point to the Planckian locus at t kelvin, the locus being
// approximated by a ratio of quadratics for each coordinate.
double dist_to_locus(double u, double v, double t) {
  const double lu = (0.860117757 + 1.54118254e-4 * t + 1.28641212e-7 * t * t) /
                    (1 + 8.42420235e-4 * t + 7.08145163e-7 * t * t);
  const double lv = (0.317398726 + 4.22806245e-5 * t + 4.20481691e-8 * t * t) /
                    (1 - 2.89741816e-5 * t + 1.61456053e-7 * t * t);
  return std::hypot(u - lu, v - lv);
}

}  // namespace

std::optional<float> kelvin_of_xyz(double x, double y, double z) {
  // Written as negated comparisons so that NaN is turned away as well.
  if (!(x > 0) || !(z > 0)) return std::nullopt;
  const double d = x + 15 * y + 3 * z;
  if (!(d > 0)) return std::nullopt;
  const double u = 4 * x / d, v = 6 * y / d;
  double lo = 40, hi = 588.2352941176471;  // mired: 25,000 K to 1,700 K
  // Ternary search, which relies on the distance having a single minimum over the range. Each
  // round keeps two thirds of it, so 60 rounds shrink 548 mired to about 1e-8. A colour beyond
  // either end settles at that end.
  for (int i = 0; i < 60; ++i) {
    const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
    if (dist_to_locus(u, v, 1e6 / m2) > dist_to_locus(u, v, 1e6 / m1))
      hi = m2;
    else
      lo = m1;
  }
  // Rounds to the nearest 10 K: 153.8 mired gives 650.2, then 650, then 6500.
  return float(std::round(100000.0 / ((lo + hi) / 2)) * 10.0);
}

std::optional<float> as_shot_kelvin(const float wb[3], const float m[9]) {
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(wb[i]) || !(wb[i] > 0)) return std::nullopt;
  bool all_zero = true;
  for (int i = 0; i < 9; ++i) all_zero = all_zero && m[i] == 0;
  if (all_zero) return std::nullopt;
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7],
               k = m[8];
  const double det = a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
  const double inv[9] = {(e * k - f * h) / det, (c * h - b * k) / det, (b * f - c * e) / det,
                         (f * g - d * k) / det, (a * k - c * g) / det, (c * d - a * f) / det,
                         (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
  // The neutral colour is the reciprocal of the gains. A common factor in the gains cancels out,
  // since kelvin_of_xyz uses only ratios of x, y and z.
  const double n[3] = {1.0 / wb[0], 1.0 / wb[1], 1.0 / wb[2]};
  const double x = inv[0] * n[0] + inv[1] * n[1] + inv[2] * n[2];
  const double y = inv[3] * n[0] + inv[4] * n[1] + inv[5] * n[2];
  const double z = inv[6] * n[0] + inv[7] * n[1] + inv[8] * n[2];
  return kelvin_of_xyz(x, y, z);
}

}  // namespace quenlory::whitepoint
