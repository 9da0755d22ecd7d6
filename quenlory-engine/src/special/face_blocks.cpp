// Bounds of the face pass over a block: its warp's and reach's measures are
// linear in the pixel, its rings' signed distances move no faster than the
// pixel, which the warp moves at most `warp` pixels.
#include "special/face_blocks.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quenlory::special {

namespace {
// Pixels a block a side.
constexpr uint32_t kFaceBlock = 32;
// Pixels to spare on every bound, beyond the pass's float rounding.
constexpr double kSpare = 1.0;

struct Box {
  double x0, y0, x1, y1;  // pixel centres
};

// The signed distance from q to the closed ring of n landmarks from texel o
// of the row, negative inside, as the pass measures it.
double ring(const FaceMeasures& m, double qx, double qy, int o, int n) {
  const auto lm = [&](int i) {
    return std::array<double, 2>{m.p0[0] + double(m.row[size_t(i) * 4]) * m.p0[2],
                                 m.p0[1] + double(m.row[size_t(i) * 4 + 1]) * m.p0[2]};
  };
  double d = 1e40;
  bool inside = false;
  std::array<double, 2> pj = lm(o + n - 1);
  for (int i = 0; i < n; ++i) {
    const std::array<double, 2> pi = lm(o + i);
    const double ex = pj[0] - pi[0], ey = pj[1] - pi[1], wx = qx - pi[0], wy = qy - pi[1];
    const double t = std::clamp((wx * ex + wy * ey) / std::max(ex * ex + ey * ey, 1e-12), 0.0, 1.0);
    const double bx = wx - ex * t, by = wy - ey * t;
    d = std::min(d, bx * bx + by * by);
    const bool c1 = qy >= pi[1], c2 = qy<pj[1], c3 = ex * wy> ey * wx;
    if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) inside = !inside;
    pj = pi;
  }
  return inside ? -std::sqrt(d) : std::sqrt(d);
}

// The least distance from (x, y) to the box.
double box_distance(const Box& b, double x, double y) {
  const double dx = std::max({b.x0 - x, 0.0, x - b.x1}), dy = std::max({b.y0 - y, 0.0, y - b.y1});
  return std::hypot(dx, dy);
}

// Whether the warp moves no pixel of the box: the slim's weights are 0
// beyond its span across and along the face, no pixel is in an eye circle.
bool still(const FaceMeasures& m, const Box& b) {
  if (m.p2[1] != 0) {
    const double ax = m.p1[0], ay = m.p1[1], hw = 0.5 * m.p0[2], hh = 0.5 * m.p0[3];
    double u0 = 1e30, u1 = -1e30, v0 = 1e30, v1 = -1e30;
    for (double x : {b.x0, b.x1})
      for (double y : {b.y0, b.y1}) {
        const double dx = x - m.p0[0], dy = y - m.p0[1];
        const double u = (dx * ax + dy * ay) / hw, v = (-dx * ay + dy * ax) / hh;
        u0 = std::min(u0, u), u1 = std::max(u1, u), v0 = std::min(v0, v), v1 = std::max(v1, v);
      }
    const double least_u = u0 > 0 ? u0 : u1 < 0 ? -u1 : 0;
    const double e = 1e-3;
    if (!(v1 <= -0.45 - e || v0 >= 1.7 + e || least_u >= 1.85 + e)) return false;
  }
  if (m.p2[3] != 0)
    for (int k = 2; k <= 3; ++k) {
      const size_t i = size_t(144 + k) * 4;
      const double cx = m.p0[0] + double(m.row[i]) * m.p0[2];
      const double cy = m.p0[1] + double(m.row[i + 1]) * m.p0[2];
      const double r = double(m.row[i + 2]) * m.p0[2];
      if (box_distance(b, cx, cy) <= r * (1 + 1e-3) + kSpare) return false;
    }
  return true;
}

uint32_t skips_of(const FaceMeasures& m, const Box& b, uint32_t parts_on) {
  const double F = m.p0[2];
  if (box_distance(b, m.p0[0], m.p0[1]) > double(m.p1[2]) * F + kSpare) return kFaceOutside;
  uint32_t out = 0;
  const bool is_still = still(m, b);
  if (is_still) out |= kFaceStill;
  if (!(parts_on & 3)) return out;
  // How far a ring's distance over the box may stray from its centre's.
  const double cx = 0.5 * (b.x0 + b.x1), cy = 0.5 * (b.y0 + b.y1);
  const double stray =
      0.5 * std::hypot(b.x1 - b.x0, b.y1 - b.y0) + (is_still ? 0 : m.warp) + kSpare;
  const double eA = ring(m, cx, cy, 36, 16), eB = ring(m, cx, cy, 52, 16);
  const double soft = std::max(0.006 * F, 1.0);
  if ((parts_on & 1) && std::min(eA, eB) - stray >= 2 * soft) out |= kFaceNoEyes;
  if (parts_on & 2) {
    const bool no_blend = std::min(eA, eB) + stray <= 0.002 * F;
    if (no_blend ||
        std::min(ring(m, cx, cy, 108, 18), ring(m, cx, cy, 126, 18)) - stray >= 0.06 * F)
      out |= kFaceNoDark;
  }
  return out;
}
}  // namespace

std::vector<SkipPiece> skip_pieces(const FaceMeasures& m, const gpu::PixelRect& area,
                                   uint32_t parts_on) {
  std::vector<SkipPiece> out;
  if (area.width == 0 || area.height == 0) return out;
  const uint32_t x1 = area.x + area.width, y1 = area.y + area.height;
  std::vector<SkipPiece> open;
  for (uint32_t y = area.y; y < y1;) {
    const uint32_t ye = std::min((y / kFaceBlock + 1) * kFaceBlock, y1);
    std::vector<SkipPiece> row;
    for (uint32_t x = area.x; x < x1;) {
      const uint32_t xe = std::min((x / kFaceBlock + 1) * kFaceBlock, x1);
      const Box b{x + 0.5, y + 0.5, xe - 0.5, ye - 0.5};
      const uint32_t s = skips_of(m, b, parts_on);
      if (!row.empty() && row.back().skips == s)
        row.back().area.width = xe - row.back().area.x;
      else
        row.push_back({{x, y, xe - x, ye - y}, s});
      x = xe;
    }
    std::vector<SkipPiece> next;
    for (SkipPiece p : row) {
      auto it = std::find_if(open.begin(), open.end(), [&](const SkipPiece& o) {
        return o.skips == p.skips && o.area.x == p.area.x && o.area.width == p.area.width;
      });
      if (it != open.end()) {
        p.area = {it->area.x, it->area.y, it->area.width, it->area.height + p.area.height};
        open.erase(it);
      }
      next.push_back(p);
    }
    out.insert(out.end(), open.begin(), open.end());
    open = std::move(next);
    y = ye;
  }
  out.insert(out.end(), open.begin(), open.end());
  return out;
}

}  // namespace quenlory::special
