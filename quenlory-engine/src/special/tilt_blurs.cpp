// The tilt's blurs from one shrunk copy, planned from the tilt pass's reads
// back to the copy, then drawn from the copy on.
#include "special/tilt_blurs.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/chain_helpers.h"
#include "engine/shaders.h"
#include "lib/box_shrink.h"
#include "lib/reduced_blur.h"

namespace quenlory::special {

namespace {
// The spread wide_blur adds to a radius above ten pixels on top of it, in
// pixels squared: its copy's pre-blur (half the shrink f, at most 10) and,
// for even f, the half-pixel step of its bilinear copy.
float copy_spread(uint32_t f) {
  const float pre = std::min(float(f) / 2, 10.0f);
  return pre * pre + (f % 2 == 0 ? 0.25f : 0.0f);
}

// A pass into a new target of the grid's size, drawn over its read blocks.
GpuTex draw_read(const Chain& c, const shaders::Variant& v, const ReadGrid& g, const GpuTex& source,
                 const PassUniforms& u) {
  GpuTex out = c.e.acquire_target(g.w, g.h, kF16);
  std::vector<ScissorPiece> pieces;
  for (const gpu::PixelRect& r : read_rects(g)) pieces.push_back({v.pass, v.text, r});
  draw_pieces(c.e, c.enc, pieces, out, source, nullptr, nullptr, nullptr, u);
  return out;
}

// The grids of the passes of Engine::gauss of the copy by sigma that
// `reads` (a grid of the picture) reads, across and down at the copy's size
// or shrunk, across and down on the reduced road, what they read of the copy
// marked on `copy`; none where a pass of that road does not read whole
// texels or its copy takes two passes.
std::optional<std::vector<ReadGrid>> plan_blur(const Engine& e, const GpuTex& copy_tex,
                                               ReadGrid& copy, const ReadGrid& reads, float sigma) {
  sigma = std::max(sigma, 0.5f);
  const uint32_t f = e.blur_factor(sigma);
  if (f == 1) {
    const float rf = std::ceil(2.4f * sigma);
    if (rf > 24) return std::nullopt;
    ReadGrid down = read_grid(copy.w, copy.h, copy.sx, copy.sy), across = down;
    mark_reads(reads, down, 1, 1);
    mark_reads(down, across, 0, rf);
    mark_reads(across, copy, rf, 0);
    return std::vector<ReadGrid>{across, down};
  }
  const ReducedRoad r = reduced_road(copy_tex, sigma, f);
  if (box_shrink_apart(r.w + 2 * r.margin, r.h + 2 * r.margin, f)) return std::nullopt;
  const float rf = std::ceil(2.4f * std::max(r.sigma, 0.5f)), m = float(r.margin);
  const float sx = copy.sx * float(copy.w) / float(r.w), sy = copy.sy * float(copy.h) / float(r.h);
  ReadGrid shrunk = read_grid(r.w + 2 * r.margin, r.h + 2 * r.margin, sx, sy, m, m);
  ReadGrid across = read_grid(r.w, r.h + 2 * r.margin, sx, sy, 0, m);
  ReadGrid down = read_grid(r.w, r.h, sx, sy);
  mark_reads(reads, down, 1, 1);
  mark_reads(down, across, 0, rf);
  mark_reads(across, shrunk, rf, 0);
  mark_reads(shrunk, copy, float(f), float(f));
  return std::vector<ReadGrid>{shrunk, across, down};
}

// The blur planned by plan_blur, its passes as Engine::gauss records them.
GpuTex run_blur(const Chain& c, const GpuTex& copy, float sigma, const std::vector<ReadGrid>& g) {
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
}  // namespace

TiltBlurs tilt_blurs(const Chain& c, float narrow, float wide, const ReadGrid& narrow_reads,
                     const ReadGrid& wide_reads) {
  const bool want_narrow = any_read(narrow_reads), want_wide = any_read(wide_reads);
  TiltBlurs out;
  const uint32_t f = wide_shrink(narrow) ? 0 : c.e.blur_factor(std::max(narrow, 0.5f));
  const uint32_t g = wide_shrink(wide);
  if (c.e.full_size_blurs || f < 2 || g < f || box_shrink_apart(c.src, f)) {
    if (want_narrow) out.narrow = wide_blur(c.e, c.enc, c.src, narrow);
    if (want_wide) out.wide = wide_blur(c.e, c.enc, c.src, wide);
    return out;
  }
  const float narrow_sigma = reduced_road(c.src, std::max(narrow, 0.5f), f).sigma;
  const float wide_sigma =
      wide_copy_sigma(std::sqrt(wide * wide + copy_spread(g) - copy_spread(f)), f);
  const uint32_t sw = std::max(c.w / f, 1u), sh = std::max(c.h / f, 1u);
  GpuTex copy = c.e.acquire_target(sw, sh, kF16);
  ReadGrid copy_reads = read_grid(sw, sh, float(c.w) / float(sw), float(c.h) / float(sh));
  std::optional<std::vector<ReadGrid>> narrow_plan, wide_plan;
  if (want_narrow) narrow_plan = plan_blur(c.e, copy, copy_reads, narrow_reads, narrow_sigma);
  if (want_wide) wide_plan = plan_blur(c.e, copy, copy_reads, wide_reads, wide_sigma);
  if ((want_narrow && !narrow_plan) || (want_wide && !wide_plan))
    std::fill(copy_reads.cells.begin(), copy_reads.cells.end(), 1);
  PassUniforms u;
  u.p0 = {float(f), 0, float(c.w) / float(sw), float(c.h) / float(sh)};
  const shaders::Variant down = blur_down_pass({}, f);
  std::vector<ScissorPiece> pieces;
  for (const gpu::PixelRect& r : read_rects(copy_reads))
    pieces.push_back({down.pass, down.text, r});
  draw_pieces(c.e, c.enc, pieces, copy, c.src, nullptr, nullptr, nullptr, u);
  if (want_narrow)
    out.narrow = narrow_plan ? run_blur(c, copy, narrow_sigma, *narrow_plan)
                             : c.e.gauss(c.enc, copy, narrow_sigma);
  if (want_wide)
    out.wide =
        wide_plan ? run_blur(c, copy, wide_sigma, *wide_plan) : c.e.gauss(c.enc, copy, wide_sigma);
  c.give(std::move(copy));
  return out;
}

}  // namespace quenlory::special
