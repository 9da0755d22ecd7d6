// Erase masks from strokes: discs stamped along every segment, with the
// segment clipped to the part of the plane where a disc can touch the map.
#include "ai/erase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace quenlory::ai::erase {

namespace {

struct Point {
  double x, y;
};

// Sets every pixel whose centre lies within k of (cx, cy). The bounds are
// clipped in floating point so that no huge value reaches an integer.
void stamp(GrayMap& map, double cx, double cy, double k, uint8_t value) {
  const double w = map.width, h = map.height;
  const double r0 = std::clamp(std::floor(cy - k), 0.0, h),
               r1 = std::clamp(std::ceil(cy + k), 0.0, h);
  const double c0 = std::clamp(std::floor(cx - k), 0.0, w),
               c1 = std::clamp(std::ceil(cx + k), 0.0, w);
  if (!(r0 < r1) || !(c0 < c1)) return;
  const double k2 = k * k;
  const int64_t first = int64_t(c0), last = int64_t(c1) - 1;
  for (size_t row = size_t(r0); row < size_t(r1); ++row) {
    const double dy = double(row) + 0.5 - cy, rest = k2 - dy * dy;
    if (rest < 0) continue;
    // The span from the chord, its ends settled by the test itself.
    auto inside = [&](int64_t col) {
      const double dx = double(col) + 0.5 - cx;
      return dx * dx + dy * dy <= k2;
    };
    const double half = std::sqrt(rest);
    int64_t lo = int64_t(std::clamp(std::ceil(cx - 0.5 - half), c0, c1));
    int64_t hi = int64_t(std::clamp(std::floor(cx - 0.5 + half), c0 - 1, c1 - 1));
    while (lo > first && inside(lo - 1)) --lo;
    while (lo <= last && lo <= hi && !inside(lo)) ++lo;
    while (hi < last && inside(hi + 1)) ++hi;
    while (hi >= lo && !inside(hi)) --hi;
    if (lo <= hi) std::memset(&map.data[row * map.width + size_t(lo)], value, size_t(hi - lo + 1));
  }
}

// The part [t0, t1] of a + (b - a) t, 0 <= t <= 1, inside the box; false
// when the segment misses it.
bool clip(Point a, Point b, double x0, double y0, double x1, double y1, double& t0, double& t1) {
  t0 = 0.0;
  t1 = 1.0;
  const double d[2] = {b.x - a.x, b.y - a.y};
  const double lo[2] = {x0 - a.x, y0 - a.y}, hi[2] = {x1 - a.x, y1 - a.y};
  for (int axis = 0; axis < 2; ++axis) {
    if (d[axis] == 0.0) {
      if (lo[axis] > 0.0 || hi[axis] < 0.0) return false;
      continue;
    }
    double ta = lo[axis] / d[axis], tb = hi[axis] / d[axis];
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
  }
  return t0 <= t1;
}

void segment(GrayMap& map, Point a, Point b, double k, uint8_t value) {
  const double step = std::max(k / 4.0, 1.0);
  const double n = std::max(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / step), 1.0);
  // A disc whose centre lies farther than k outside the map covers no pixel
  // centre, so only the positions inside the grown map are stamped: the same
  // discs as stamping all n + 1 of them.
  double t0, t1;
  if (!clip(a, b, -k, -k, double(map.width) + k, double(map.height) + k, t0, t1)) return;
  const double i0 = std::max(std::floor(t0 * n), 0.0), i1 = std::min(std::ceil(t1 * n), n);
  for (double i = i0; i <= i1; i += 1.0) {
    const double t = i / n;
    stamp(map, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, k, value);
  }
}

}  // namespace

GrayMap stroke_mask(std::span<const Stroke> strokes, uint32_t width, uint32_t height) {
  GrayMap map;
  map.width = width;
  map.height = height;
  map.data.assign(size_t(width) * height, 0);
  if (width == 0 || height == 0) return map;
  const double L = std::max(width, height);
  std::vector<Point> points;
  for (const Stroke& s : strokes) {
    const uint8_t value = s.erase.value_or(false) ? 0 : 255;
    const double k = std::max(double(s.size) * 0.5 * L, 1.5);
    if (!std::isfinite(k)) continue;
    points.clear();
    for (const std::vector<float>& p : s.points) {
      if (p.size() < 2 || !std::isfinite(p[0]) || !std::isfinite(p[1])) continue;
      points.push_back({double(p[0]) * width, double(p[1]) * height});
    }
    for (size_t i = 0; i < points.size(); ++i)
      segment(map, points[i], points[std::min(i + 1, points.size() - 1)], k, value);
  }
  return map;
}

}  // namespace quenlory::ai::erase
