// Curves from parameters, their evaluation and the lookup table.
#include "engine/curves.h"

#include <algorithm>
#include <cmath>

namespace quenlory {

namespace curves {

namespace {
const std::vector<CurvePoint> kIdentity = {{0.0f, 0.0f}, {1.0f, 1.0f}};
}

// Entries that aren't arrays of at least two numbers are skipped. With fewer than two points left
// the identity is returned, so a missing key leaves tones unchanged. Order and duplicates are left
// to eval_curve_pts.
std::vector<CurvePoint> parse_pts(const ParamMap& params, std::string_view key) {
  const JsonValue* v = params.find(key);
  const JsonValue::Array* arr = v ? v->as_array() : nullptr;
  std::vector<CurvePoint> out;
  if (arr)
    for (const JsonValue& e : *arr) {
      const JsonValue::Array* p = e.as_array();
      if (!p || p->size() < 2) continue;
      auto x = (*p)[0].as_f64(), y = (*p)[1].as_f64();
      if (x && y) out.emplace_back(float(*x), float(*y));
    }
  return out.size() >= 2 ? out : kIdentity;
}

std::array<float, 4> zone_values(const ParamMap& params, std::string_view key) {
  std::array<float, 4> z{};
  const JsonValue* zones = params.find("zones");
  const JsonValue* v = zones && zones->is_object() ? zones->find(key) : nullptr;
  const JsonValue::Array* arr = v ? v->as_array() : nullptr;
  if (!arr) return z;
  for (size_t i = 0; i < 4 && i < arr->size(); ++i) z[i] = float((*arr)[i].as_f64().value_or(0));
  return z;
}

std::vector<CurvePoint> zone_points(const std::array<float, 4>& z) {
  if (z[0] == 0 && z[1] == 0 && z[2] == 0 && z[3] == 0) return kIdentity;
  const float xs[4] = {0.125f, 0.375f, 0.625f, 0.875f};
  // The amounts run from the bright end to the dark one, so z[3] moves the knot at 0.125 and z[0]
  // the one at 0.875.
  const float amounts[4] = {z[3], z[2], z[1], z[0]};
  std::vector<CurvePoint> out = {{0.0f, 0.0f}};
  for (int i = 0; i < 4; ++i) {
    // An amount of 100 lifts a knot by 0.12, as from 0.375 to 0.495.
    float y = std::clamp(xs[i] + 0.12f * amounts[i] / 100, 0.0f, 1.0f);
    // Amounts within 100 either way leave neighbours at least 0.01 apart (0.25 - 0.24); larger
    // ones could cross, and this keeps the knots rising.
    if (i > 0) y = std::max(y, out.back().second + 0.005f);
    out.emplace_back(xs[i], y);
  }
  out.emplace_back(1.0f, 1.0f);
  return out;
}

CurvesLut build_curves_lut(const ParamMap& params) {
  using assets_gpu::eval_curve_pts;
  constexpr std::string_view keys[5] = {"rgb", "r", "g", "b", "luma"};
  std::vector<CurvePoint> P[5], Z[5];
  for (int k = 0; k < 5; ++k) {
    P[k] = parse_pts(params, keys[k]);
    Z[k] = zone_points(zone_values(params, keys[k]));
  }
  // The point curve runs first and the zone curve takes its result; swapping them changes the
  // table.
  auto E = [&](int k, float v) { return eval_curve_pts(Z[k], eval_curve_pts(P[k], v)); };
  CurvesLut lut;
  lut.rgba.resize(kLutSize * 4);
  for (int i = 0; i < kLutSize; ++i) {
    const float x = float(i) / float(kLutSize - 1);
    // The channel curves read the output of "rgb", whereas "luma" reads the plain input.
    const float m = E(0, x);
    const float l = E(4, x);
    lut.rgba[i * 4 + 0] = E(1, m);
    lut.rgba[i * 4 + 1] = E(2, m);
    lut.rgba[i * 4 + 2] = E(3, m);
    lut.rgba[i * 4 + 3] = l;
    if (std::fabs(l - x) > 1e-4f) lut.luma_in_use = true;
  }
  return lut;
}

}  // namespace curves

namespace assets_gpu {

float eval_curve_pts(const std::vector<CurvePoint>& points, float x) {
  std::vector<CurvePoint> p;
  for (const auto& q : points)
    if (std::isfinite(q.first) && std::isfinite(q.second)) p.push_back(q);
  std::stable_sort(p.begin(), p.end(),
                   [](const CurvePoint& a, const CurvePoint& b) { return a.first < b.first; });
  std::vector<float> xs, ys;
  // A point less than 0.001 past the last one kept is dropped, so of equal x the first given wins
  // and no h[k] comes near zero.
  for (const auto& q : p)
    if (xs.empty() || q.first >= xs.back() + 0.001f) {
      xs.push_back(q.first);
      ys.push_back(std::clamp(q.second, 0.0f, 1.0f));
    }
  const size_t n = xs.size();
  if (n < 2) return x;
  if (x <= xs.front()) return ys.front();
  if (x >= xs.back()) return ys.back();

  std::vector<float> h(n - 1), s(n - 1), m(n);
  for (size_t k = 0; k + 1 < n; ++k) {
    h[k] = xs[k + 1] - xs[k];
    s[k] = (ys[k + 1] - ys[k]) / h[k];
  }
  m[0] = s[0];
  m[n - 1] = s[n - 2];
  // The tangent is flat where the slope changes sign, so a peak stays at its point; elsewhere it
  // is the mean of both slopes.
  for (size_t k = 1; k + 1 < n; ++k) m[k] = s[k - 1] * s[k] <= 0 ? 0 : (s[k - 1] + s[k]) / 2;
  for (size_t k = 0; k + 1 < n; ++k) {
    // A level segment needs level ends to stay level, and the ratios below would divide by zero.
    if (s[k] == 0) {
      m[k] = m[k + 1] = 0;
      continue;
    }
    const float a = m[k] / s[k], b = m[k + 1] / s[k];
    const float r = a * a + b * b;
    // Limiting the tangents to three times the slope keeps the cubic from overshooting its end
    // points: a = 4, b = 3 gives r = 25 and t = 0.6, hence 2.4 and 1.8.
    if (r > 9) {
      const float t = 3 / std::sqrt(r);
      m[k] = t * a * s[k];
      m[k + 1] = t * b * s[k];
    }
  }
  size_t k = 0;
  while (k + 2 < n && x > xs[k + 1]) ++k;
  const float t = (x - xs[k]) / h[k], t2 = t * t, t3 = t2 * t;
  const float y = ys[k] * (2 * t3 - 3 * t2 + 1) + h[k] * (t3 - 2 * t2 + t) * m[k] +
                  ys[k + 1] * (3 * t2 - 2 * t3) + h[k] * (t3 - t2) * m[k + 1];
  return std::clamp(y, 0.0f, 1.0f);
}

}  // namespace assets_gpu
}  // namespace quenlory
