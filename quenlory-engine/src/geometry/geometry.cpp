// The CPU geometry mapping; map_blocks follows geo_map in the prelude line
// for line so that both agree to float precision.
#include "engine/geometry.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "engine/uniforms.h"

namespace quenlory::geometry {

namespace {

// Steps 2 to 4 of the forward mapping: p is centred, the result is the
// straightened position before quarter turns.
Point unturn(const std::array<Vec4, 4>& b, float px, float py) {
  const Vec4 &g1 = b[1], &g2 = b[2], &g3 = b[3];
  // The floor of 0.2 on the divisor keeps strong perspective from dividing by zero or flipping the
  // sign.
  const float d = 1.0f + py * g2[2] + px * g2[3];
  float qx = px / std::max(d, 0.2f), qy = py / std::max(d, 0.2f);
  qx = qx / std::max(g3[0], 0.2f) * g2[0];
  qy = qy * g2[1];
  // The rotation runs with x stretched by the aspect and divided back afterwards; turning in unit
  // coordinates would shear a picture that isn't square.
  const float a = g1[3];
  const float rx = qx * a, ry = qy;
  const float sx = rx * g1[0] - ry * g1[1], sy = rx * g1[1] + ry * g1[0];
  return {sx / a + 0.5f, sy + 0.5f};
}

bool within(Point p) {
  return p.first >= -1e-4f && p.first <= 1.0001f && p.second >= -1e-4f && p.second <= 1.0001f;
}

}  // namespace

// An odd quarter turn swaps the sides: 4000 x 3000 gives 0.75 instead of 1.33.
float oriented_aspect(const Geometry& g, uint32_t sw, uint32_t sh) {
  const bool odd = (g.quarter & 1u) != 0;
  const float ws = float(odd ? sh : sw), hs = float(odd ? sw : sh);
  return ws / std::max(hs, 1.0f);
}

Point map_blocks(const std::array<Vec4, 4>& b, float u, float v) {
  const Vec4& g0 = b[0];
  const float px = g0[0] + u * g0[2] - 0.5f, py = g0[1] + v * g0[3] - 0.5f;
  auto [x, y] = unturn(b, px, py);
  switch (int(std::round(b[1][2])) & 3) {
    case 1:
      return {y, 1 - x};
    case 2:
      return {1 - x, 1 - y};
    case 3:
      return {1 - y, x};
    default:
      return {x, y};
  }
}

Point out_to_source(const Geometry& g, uint32_t sw, uint32_t sh, float u, float v) {
  return map_blocks(uniforms::pack_geometry(g, sw, sh), u, v);
}

// Undoes map_blocks in reverse order: quarter turn, rotation, flips, scale, perspective, crop. A
// source point outside the crop comes out beyond 0..1.
Point source_to_out(const Geometry& g, uint32_t sw, uint32_t sh, float x, float y) {
  switch (g.quarter & 3u) {
    // Forward, case 1 sends (0.2, 0.3) to (0.3, 0.8); here 1 - 0.8 and 0.3 bring it back.
    case 1:
      std::tie(x, y) = std::pair(1 - y, x);
      break;
    case 2:
      std::tie(x, y) = std::pair(1 - x, 1 - y);
      break;
    case 3:
      std::tie(x, y) = std::pair(y, 1 - x);
      break;
    default:
      break;
  }
  const float a = oriented_aspect(g, sw, sh);
  const float r = g.angle * 0.017453292f, c = std::cos(r), s = std::sin(r);
  const float rx = a * (x - 0.5f), ry = y - 0.5f;
  float qx = (rx * c + ry * s) / a, qy = ry * c - rx * s;
  if (g.flipX) qx = -qx;
  if (g.flipY) qy = -qy;
  qx = qx * std::max(1 + g.scaleX / 100 * 0.2f, 0.2f);
  // Solving q = p / (1 + k p) for p gives p = q / (1 - k q), hence the minus signs; a setting of
  // 100 makes k 0.25.
  const float e = std::max(1 - qy * g.vertical / 400 - qx * g.horizontal / 400, 0.001f);
  const float px = qx / e + 0.5f, py = qy / e + 0.5f;
  return {(px - g.crop[0]) / std::max(g.crop[2], 1e-6f),
          (py - g.crop[1]) / std::max(g.crop[3], 1e-6f)};
}

// The rectangle is tested in place of the geometry's own crop. Quarter turns are left out, as they
// map the unit square onto itself.
bool inside(const Geometry& g, uint32_t sw, uint32_t sh, const Rect& rect) {
  const auto [x, y, w, h] = rect;
  if (x < -1e-4f || y < -1e-4f || x + w > 1.0001f || y + h > 1.0001f) return false;
  const auto blocks = uniforms::pack_geometry(g, sw, sh);
  for (Point corner : {Point{x, y}, Point{x + w, y}, Point{x, y + h}, Point{x + w, y + h}})
    if (!within(unturn(blocks, corner.first - 0.5f, corner.second - 0.5f))) return false;
  return true;
}

Rect settle(const Geometry& g, uint32_t sw, uint32_t sh, const Rect& rect) {
  if (inside(g, sw, sh, rect)) return rect;
  const auto [x, y, w, h] = rect;
  const float cx = x + w / 2, cy = y + h / 2;
  auto around_centre = [&](float k) {
    // A candidate is slid back into the frame before it is tested: a width of 0.2 centred at 0.05
    // starts at 0, not -0.05.
    return Rect{std::min(1 - w * k, std::max(cx - w * k / 2, 0.0f)),
                std::min(1 - h * k, std::max(cy - h * k / 2, 0.0f)), w * k, h * k};
  };
  auto in_frame_centre = [&](float k) {
    return Rect{(1 - w * k) / 2, (1 - h * k) / 2, w * k, h * k};
  };
  auto bisect = [&](auto candidate) {
    // Only a factor that passed becomes lo, so the result fits, or is 0 when none did. The search
    // relies on smaller candidates fitting wherever larger ones do.
    float lo = 0, hi = 1;
    for (int i = 0; i < 28; ++i) {
      const float k = (lo + hi) / 2;
      (inside(g, sw, sh, candidate(k)) ? lo : hi) = k;
    }
    return lo;
  };
  const float lo = bisect(around_centre);
  // Around a centre that lies off the picture the rectangle shrinks to almost nothing; the frame's
  // centre maps to the picture's centre, so a small enough one fits there.
  if (lo >= 0.02f) return around_centre(lo);
  return in_frame_centre(bisect(in_frame_centre));
}

}  // namespace quenlory::geometry
