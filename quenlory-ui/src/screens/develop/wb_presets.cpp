// White-balance presets: mired shifts solved for the tool's cubic scale.
#include "ui/screens/develop/wb_presets.h"

#include <algorithm>
#include <cmath>

namespace quenlory::wb {
namespace {

// t + 0.00038 t^3 = x, within -100..100.
double solve(double x) {
  // At t = 100 the cubic gives 100 + 380 = 480, so from there on x is pinned to the end of the
  // scale.
  if (x >= 480) return 100;
  if (x <= -480) return -100;
  double t = x / 3;
  // Newton's method: the divisor is the slope, 1 + 3 * 0.00038 t^2, which is at least 1, so the
  // division is defined for each step.
  for (int i = 0; i < 30; ++i) t -= (t + 0.00038 * t * t * t - x) / (1 + 0.00114 * t * t);
  return std::clamp(t, -100.0, 100.0);
}

}  // namespace

double temp_for(double kelvin, double as_shot_kelvin) {
  double m = 1e6 / as_shot_kelvin;
  double k = std::clamp(kelvin, 2000.0, 50000.0);
  double t = solve(m - 1e6 / k);
  double lo = solve(m - 500), hi = solve(m - 20);
  t = std::clamp(t, std::min(lo, hi), std::max(lo, hi));
  return std::round(t * 100) / 100;
}

// Values match within 0.05, so the two-decimal rounding in temp_for does not hide a preset.
std::string preset_label(double temp, double tint, double as_shot_kelvin) {
  double n = std::abs(tint) < 0.05 ? 0 : tint;
  if (std::abs(temp) < 0.05 && n == 0) return "As shot";
  for (const auto& p : kPresets) {
    if (!p.kelvin) continue;
    if (std::abs(temp_for(*p.kelvin, as_shot_kelvin) - temp) < 0.05 && std::abs(p.tint - n) < 0.05)
      return std::string(p.label);
  }
  return "Custom";
}

}  // namespace quenlory::wb
