// Engine::gauss of a texture planned from what later passes read of it
// back to the texture, then drawn pass by pass over the planned blocks.
#include "special/read_blur.h"

#include <algorithm>
#include <cmath>

#include "engine/shaders.h"
#include "lib/box_shrink.h"
#include "lib/reduced_blur.h"

namespace quenlory::special {

// A pass into a new target of the grid's size, drawn over its read blocks.
GpuTex draw_read(const Chain& c, const shaders::Variant& v, const ReadGrid& g, const GpuTex& source,
                 const PassUniforms& u) {
  GpuTex out = c.e.acquire_target(g.w, g.h, kF16);
  std::vector<ScissorPiece> pieces;
  for (const gpu::PixelRect& r : read_rects(g)) pieces.push_back({v.pass, v.text, r});
  draw_pieces(c.e, c.enc, pieces, out, source, nullptr, nullptr, nullptr, u);
  return out;
}

std::optional<std::vector<ReadGrid>> plan_gauss(const Engine& e, const GpuTex& copy_tex,
                                                ReadGrid& copy, const ReadGrid& reads,
                                                float sigma) {
  sigma = std::max(sigma, 0.5f);
  const uint32_t f = e.blur_factor(sigma);
  if (f == 1) {
    const float rf = std::ceil(2.4f * sigma);
    if (rf > 24) return std::nullopt;
    ReadGrid down = read_grid(copy.w, copy.h, copy.sx, copy.sy, copy.ox, copy.oy), across = down;
    mark_reads(reads, down, 1, 1);
    mark_reads(down, across, 0, rf);
    mark_reads(across, copy, rf, 0);
    return std::vector<ReadGrid>{across, down};
  }
  const ReducedRoad r = reduced_road(copy_tex, sigma, f);
  if (box_shrink_apart(r.w + 2 * r.margin, r.h + 2 * r.margin, f)) return std::nullopt;
  const float rf = std::ceil(2.4f * std::max(r.sigma, 0.5f)), m = float(r.margin);
  const float sx = copy.sx * float(copy.w) / float(r.w), sy = copy.sy * float(copy.h) / float(r.h);
  // The copy's origin in reduced texels.
  const float ox = copy.ox * copy.sx / sx, oy = copy.oy * copy.sy / sy;
  ReadGrid shrunk = read_grid(r.w + 2 * r.margin, r.h + 2 * r.margin, sx, sy, m + ox, m + oy);
  ReadGrid across = read_grid(r.w, r.h + 2 * r.margin, sx, sy, ox, m + oy);
  ReadGrid down = read_grid(r.w, r.h, sx, sy, ox, oy);
  mark_reads(reads, down, 1, 1);
  mark_reads(down, across, 0, rf);
  mark_reads(across, shrunk, rf, 0);
  mark_reads(shrunk, copy, float(f), float(f));
  return std::vector<ReadGrid>{shrunk, across, down};
}

// The blur planned by plan_gauss, its passes as Engine::gauss records them.
GpuTex run_gauss(const Chain& c, const GpuTex& copy, float sigma, const std::vector<ReadGrid>& g) {
  sigma = std::max(sigma, 0.5f);
  PassUniforms u;
  if (g.size() == 2) {
    u.size = size_of(float(copy.width), float(copy.height));
    u.p0 = {1.0f / float(copy.width), 0, sigma, 0};
    GpuTex across = draw_read(c, gauss_along(sigma, true, false), g[0], copy, u);
    u.p0 = {0, 1.0f / float(copy.height), sigma, 0};
    GpuTex down = draw_read(c, gauss_along(sigma, false, false), g[1], across, u);
    c.give(std::move(across));
    return down;
  }
  const ReducedRoad r = reduced_road(copy, sigma, c.e.blur_factor(sigma));
  const float m = float(r.margin);
  u.p0 = {float(r.f), m, float(copy.width) / float(r.w), float(copy.height) / float(r.h)};
  u.p1 = {float(r.h + 2 * r.margin), 0, float(copy.height), 0};
  GpuTex small = draw_read(c, blur_down_pass({}, r.f), g[0], copy, u);
  u = PassUniforms{};
  u.p0 = {1.0f / float(small.width), 0, r.sigma, 0};
  u.p1 = {m, 0, 0, 0};
  GpuTex across = draw_read(c, gauss_along(r.sigma, true, true), g[1], small, u);
  c.give(std::move(small));
  u.p0 = {0, 1.0f / float(across.height), r.sigma, 0};
  u.p1 = {0, m, 0, 0};
  GpuTex down = draw_read(c, gauss_along(r.sigma, false, true), g[2], across, u);
  c.give(std::move(across));
  return down;
}
}  // namespace quenlory::special
