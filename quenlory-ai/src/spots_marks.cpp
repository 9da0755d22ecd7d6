// Spots to erase strokes: marked 4 x 4 cells grouped, each group a dab or,
// for a long power-line piece, a stroke with a point every 20 pixels.
#include "ai/spots_marks.h"

#include <algorithm>
#include <cmath>

#include "components.h"

namespace quenlory::ai::spots_marks {

// Shrinks the map to a grid of cells, takes each group from components() and fits a main axis
// through its cell centres. The extents along and across that axis choose the stroke's form and
// size. Points are fractions of width and height, sizes fractions of the longer side. An empty
// map, or one with fewer than W * H bytes, gives no strokes.
std::vector<Stroke> strokes_of(const GrayMap& map, bool lines) {
  std::vector<Stroke> out;
  const uint32_t W = map.width, H = map.height;
  const size_t gw = (size_t(W) + 3) / 4, gh = (size_t(H) + 3) / 4;
  if (gw == 0 || gh == 0 || map.data.size() < size_t(W) * H) return out;
  std::vector<uint8_t> cells(gw * gh, 0);
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x)
      if (map.data[size_t(y) * W + x] >= 128) cells[(y / 4) * gw + x / 4] = 1;
  const double longer = std::max({W, H, 1u});
  components(cells, gw, gh, [&](const std::vector<size_t>& group) {
    if (out.size() >= kMaxStrokes) return false;
    const size_t m = group.size();
    std::vector<double> xs(m), ys(m);
    double mx = 0, my = 0;
    for (size_t k = 0; k < m; ++k) {
      xs[k] = double(4 * (group[k] % gw) + 2);
      ys[k] = double(4 * (group[k] / gw) + 2);
      mx += xs[k], my += ys[k];
    }
    mx /= double(m), my /= double(m);
    double sxx = 0, syy = 0, sxy = 0;
    for (size_t k = 0; k < m; ++k) {
      sxx += (xs[k] - mx) * (xs[k] - mx);
      syy += (ys[k] - my) * (ys[k] - my);
      sxy += (xs[k] - mx) * (ys[k] - my);
    }
    // Half the atan2 angle is the direction of greatest spread. A single cell has zero sums, so
    // the angle is 0 and length and half are 0 too.
    const double a = std::atan2(2 * sxy, sxx - syy) / 2, co = std::cos(a), si = std::sin(a);
    std::vector<double> t(m);
    double tmin = INFINITY, tmax = -INFINITY, half = 0;
    for (size_t k = 0; k < m; ++k) {
      t[k] = co * (xs[k] - mx) + si * (ys[k] - my);
      tmin = std::min(tmin, t[k]), tmax = std::max(tmax, t[k]);
      half = std::max(half, std::fabs(co * (ys[k] - my) - si * (xs[k] - mx)));
    }
    const double length = tmax - tmin;
    Stroke s;
    s.softness = 0.5f;
    s.flow = 1.0f;
    if (lines && length >= 24) {
      const size_t b = size_t(std::ceil(length / 20));
      std::vector<double> bx(b + 1, 0), by(b + 1, 0), bn(b + 1, 0);
      for (size_t k = 0; k < m; ++k) {
        // Rounds to the nearest multiple of 20. A length of 24 gives b = 2, but its far end falls
        // in bin 1, so bin 2 stays empty and is skipped below.
        const size_t bin = std::min(b, size_t(std::floor((t[k] - tmin) / 20 + 0.5)));
        bx[bin] += xs[k], by[bin] += ys[k], bn[bin] += 1;
      }
      for (size_t i = 0; i <= b; ++i)
        if (bn[i] > 0) s.points.push_back({float(bx[i] / bn[i] / W), float(by[i] / bn[i] / H)});
      s.size = float((2 * std::min(half, 12.0) + 6) / longer);
    } else {
      s.points.push_back({float(mx / W), float(my / H)});
      // The floor of 4 makes a single cell's dab 2 * (4 + 3) = 14 pixels wide.
      s.size = float(2 * (std::max({length / 2, half, 4.0}) + 3) / longer);
    }
    out.push_back(std::move(s));
    return true;
  });
  return out;
}

}  // namespace quenlory::ai::spots_marks
