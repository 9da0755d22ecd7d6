// Engine::gauss of a texture planned from what later passes read of it
// back to the texture, then drawn pass by pass over the planned blocks.
#include "special/read_blur.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/shaders.h"
#include "lib/box_shrink.h"
#include "lib/reduced_blur.h"
#include "lib/side_parts.h"

namespace quenlory::special {

// A pass into a new target of the grid's size, drawn over its read blocks.
GpuTex draw_read(const Chain& c, const shaders::Variant& v, const ReadGrid& g, const GpuTex& source,
                 const PassUniforms& u) {
  GpuTex out = c.e.acquire_target(g.w, g.h, kF16);
  std::vector<ScissorPiece> pieces;
  // Only the blocks marked in the grid are drawn, so its marks must hold all that a later pass
  // samples from this target.
  for (const gpu::PixelRect& r : read_rects(g)) pieces.push_back({v.pass, v.text, r});
  draw_pieces(c.e, c.enc, pieces, out, source, nullptr, nullptr, nullptr, u);
  return out;
}

// Works backwards: the reads of the result mark the last pass, whose reads mark the one before,
// down to the copy. The grids come back in drawing order. Both ways to return none come before the
// copy is marked, so a caller can then take another road with its marks unchanged.
std::optional<std::vector<ReadGrid>> plan_gauss(const Engine& e, const GpuTex& copy_tex,
                                                ReadGrid& copy, const ReadGrid& reads,
                                                float sigma) {
  // The same floor as in gauss_steps, so that planning and drawing choose the same factor and
  // kernel.
  sigma = std::max(sigma, 0.5f);
  const uint32_t f = e.blur_factor(sigma);
  if (f == 1) {
    // The kernel's reach in texels: a sigma of 4 gives 9.6, rounded up to 10. Past 24, so for a
    // sigma above 10, there is no plan at this size.
    const float rf = std::ceil(2.4f * sigma);
    if (rf > 24) return std::nullopt;
    ReadGrid down = read_grid(copy.w, copy.h, copy.sx, copy.sy, copy.ox, copy.oy), across = down;
    mark_reads(reads, down, 1, 1);
    // The pass down reads rf rows above and below in the target across, which in turn reads rf
    // columns to either side in the copy. Marking in the other order would miss the rows added
    // here.
    mark_reads(down, across, 0, rf);
    mark_reads(across, copy, rf, 0);
    return std::vector<ReadGrid>{across, down};
  }
  const ReducedRoad r = reduced_road(copy_tex, sigma, f);
  if (box_shrink_apart(r.w + 2 * r.margin, r.h + 2 * r.margin, f)) return std::nullopt;
  const float rf = std::ceil(2.4f * std::max(r.sigma, 0.5f)), m = float(r.margin);
  // A reduced texel spans more of the picture by the ratio of the sizes: a copy 1000 wide with a
  // step of 1, reduced to 250, gets a step of 4.
  const float sx = copy.sx * float(copy.w) / float(r.w), sy = copy.sy * float(copy.h) / float(r.h);
  // The copy's origin in reduced texels.
  const float ox = copy.ox * copy.sx / sx, oy = copy.oy * copy.sy / sy;
  // The shrunk copy has the margin on all four sides. The pass across uses up the columns of it
  // and the pass down the rows, so a 250 x 200 result with margin 10 goes through 270 x 220 and
  // 250 x 220. The origins shift by m only where the margin is still there.
  ReadGrid shrunk = read_grid(r.w + 2 * r.margin, r.h + 2 * r.margin, sx, sy, m + ox, m + oy);
  ReadGrid across = read_grid(r.w, r.h + 2 * r.margin, sx, sy, ox, m + oy);
  ReadGrid down = read_grid(r.w, r.h, sx, sy, ox, oy);
  mark_reads(reads, down, 1, 1);
  mark_reads(down, across, 0, rf);
  mark_reads(across, shrunk, rf, 0);
  // The shrink gathers from full-size pixels, so its reach on the copy is counted in the factor f,
  // not in the kernel's radius.
  mark_reads(shrunk, copy, float(f), float(f));
  return std::vector<ReadGrid>{shrunk, across, down};
}

namespace {

// A pass of the blur planned by plan_gauss: its variant and uniforms, its
// target the size of its grid.
struct GaussStep {
  shaders::Variant v;
  PassUniforms u;
};

// The planned blur's passes as Engine::gauss records them.
std::vector<GaussStep> gauss_steps(const Engine& e, const GpuTex& copy, float sigma,
                                   const std::vector<ReadGrid>& g) {
  sigma = std::max(sigma, 0.5f);
  PassUniforms u;
  // The number of grids tells the road plan_gauss took: two for passes at the copy's own size,
  // three for the reduced one. The grids must come from the same copy and sigma.
  if (g.size() == 2) {
    u.size = size_of(float(copy.width), float(copy.height));
    u.p0 = {1.0f / float(copy.width), 0, sigma, 0};
    PassUniforms d = u;
    d.p0 = {0, 1.0f / float(copy.height), sigma, 0};
    return {{gauss_along(sigma, true, false), u}, {gauss_along(sigma, false, false), d}};
  }
  const ReducedRoad r = reduced_road(copy, sigma, e.blur_factor(sigma));
  const float m = float(r.margin);
  u.p0 = {float(r.f), m, float(copy.width) / float(r.w), float(copy.height) / float(r.h)};
  u.p1 = {float(r.h + 2 * r.margin), 0, float(copy.height), 0};
  PassUniforms a, d;
  // The step is one texel of the texture being read, not of the target: the shrunk copy's width
  // here, the height of the target across below.
  a.p0 = {1.0f / float(g[0].w), 0, r.sigma, 0};
  // The target across has no side margin, so its column 0 lies at column m of the shrunk copy; the
  // pass down makes up for the rows in the same way.
  a.p1 = {m, 0, 0, 0};
  d.p0 = {0, 1.0f / float(g[1].h), r.sigma, 0};
  d.p1 = {0, m, 0, 0};
  return {{blur_down_pass({}, r.f), u},
          {gauss_along(r.sigma, true, true), a},
          {gauss_along(r.sigma, false, true), d}};
}

// The steps from i on, from `in` (taken unless it is the copy).
GpuTex run_steps(const Chain& c, const GpuTex& copy, std::optional<GpuTex> in,
                 const std::vector<GaussStep>& s, const std::vector<ReadGrid>& g, size_t i) {
  // Starting at the end is allowed when a texture is passed in, which then comes back as it is;
  // without one, at least one step must run. Textures made between steps go back once read, while
  // the copy stays the caller's.
  for (; i < s.size(); ++i) {
    GpuTex out = draw_read(c, s[i].v, g[i], in ? *in : copy, s[i].u);
    if (in) c.give(std::move(*in));
    in = std::move(out);
  }
  return std::move(*in);
}

// Both blurs' first passes from the copy, side by side.
std::array<SidePart, 2> first_beside(const GpuTex& copy, const std::vector<GaussStep>& a,
                                     const std::vector<GaussStep>& b, const ReadGrid& ga,
                                     const ReadGrid& gb) {
  // The second part starts where the first ends, so the shared target needs the sum of both widths
  // and the larger height.
  return {SidePart{a[0].v, a[0].u, {0, 0, ga.w, ga.h}, &copy, std::nullopt, read_rects(ga)},
          SidePart{b[0].v, b[0].u, {ga.w, 0, gb.w, gb.h}, &copy, std::nullopt, read_rects(gb)}};
}

}  // namespace

GpuTex run_gauss(const Chain& c, const GpuTex& copy, float sigma, const std::vector<ReadGrid>& g) {
  return run_steps(c, copy, std::nullopt, gauss_steps(c.e, copy, sigma, g), g, 0);
}

std::pair<GpuTex, GpuTex> run_gauss_beside(const Chain& c, const GpuTex& copy,
                                           const std::array<float, 2>& sigma,
                                           const std::array<std::vector<ReadGrid>, 2>& g) {
  const std::vector<GaussStep> a = gauss_steps(c.e, copy, sigma[0], g[0]),
                               b = gauss_steps(c.e, copy, sigma[1], g[1]);
  const ReadGrid &ga = g[0][0], &gb = g[1][0];
  std::array<SidePart, 2> first = first_beside(copy, a, b, ga, gb);
  std::array<SidePart, 2> second;
  for (size_t k = 0; k < 2; ++k) {
    const GaussStep& s = (k == 0 ? a : b)[1];
    const ReadGrid& n = g[k][1];
    // The rectangle the first pass was drawn to becomes the part this pass reads. The source stays
    // null until the shared target exists, after the checks below.
    second[k] = {s.v, s.u, {0, 0, n.w, n.h}, nullptr, first[k].at, read_rects(n)};
  }
  // All checks come before the first draw, so falling back to two separate blurs leaves no
  // half-made work in the encoder.
  if (ga.w + gb.w > c.e.max_texture_dimension() || !side_parts_compile(c.e, first, kF16) ||
      !side_parts_compile(c.e, {&second[0], 1}, kF16) ||
      !side_parts_compile(c.e, {&second[1], 1}, kF16))
    return {run_gauss(c, copy, sigma[0], g[0]), run_gauss(c, copy, sigma[1], g[1])};
  // The first passes of both side by side, each then read as its own target.
  GpuTex both = c.e.acquire_target(ga.w + gb.w, std::max(ga.h, gb.h), kF16);
  draw_side_parts(c.e, c.enc, first, both);
  std::array<std::optional<GpuTex>, 2> next;
  for (size_t k = 0; k < 2; ++k) {
    second[k].source = &both;
    next[k] = c.e.acquire_target(g[k][1].w, g[k][1].h, kF16);
    draw_side_parts(c.e, c.enc, {&second[k], 1}, *next[k]);
  }
  c.give(std::move(both));
  // Two steps are done for both: a blur of two passes comes back as it is, one of three still runs
  // its pass down.
  return {run_steps(c, copy, std::move(next[0]), a, g[0], 2),
          run_steps(c, copy, std::move(next[1]), b, g[1], 2)};
}

std::optional<std::pair<GpuTex, GpuTex>> run_gauss_half(
    const Chain& c, const GpuTex& copy, const std::array<float, 2>& sigma,
    const std::array<std::vector<ReadGrid>, 2>& g) {
  // The layout is for a narrow blur at the copy's own size, finished after its second pass, beside
  // a wide one on the reduced road that has a third to go.
  if (g[0].size() != 2 || g[1].size() != 3) return std::nullopt;
  const std::vector<GaussStep> a = gauss_steps(c.e, copy, sigma[0], g[0]),
                               b = gauss_steps(c.e, copy, sigma[1], g[1]);
  const ReadGrid &ga = g[0][0], &gb = g[1][0], &na = g[0][1], &nb = g[1][1], &last = g[1][2];
  const uint32_t w = na.w, h = na.h;
  // The wide part starts after the narrow one and a spare column, and must end within twice the
  // narrow width: with w 1000 it starts at 1001 and may be 999 wide.
  if (w + 1 + nb.w > 2 * w || nb.h > h || 2 * w > c.e.max_texture_dimension() ||
      ga.w + gb.w > c.e.max_texture_dimension())
    return std::nullopt;
  std::array<SidePart, 2> first = first_beside(copy, a, b, ga, gb);
  // The narrow blur's last column drawn again past it, where a bilinear
  // sample at its edge reads the next one.
  std::vector<gpu::PixelRect> rects = read_rects(na);
  // Only rectangles that touch the right edge grow, into column w, which the wide part leaves free
  // by starting at w + 1. Without it a sample at the edge would blend in texels that were not
  // drawn.
  for (gpu::PixelRect& r : rects)
    if (r.x + r.width == w) ++r.width;
  std::array<SidePart, 2> second = {
      SidePart{a[1].v, a[1].u, {0, 0, w, h}, nullptr, first[0].at, std::move(rects)},
      SidePart{b[1].v, b[1].u, {w + 1, 0, nb.w, nb.h}, nullptr, first[1].at, read_rects(nb)}};
  SidePart third = {b[2].v,  b[2].u,       {0, 0, last.w, last.h},
                    nullptr, second[1].at, read_rects(last)};
  // Nothing has been acquired or drawn yet, so on none the caller can still run the blurs another
  // way.
  if (!side_parts_compile(c.e, first, kF16) || !side_parts_compile(c.e, second, kF16) ||
      !side_parts_compile(c.e, {&third, 1}, kF16))
    return std::nullopt;
  GpuTex both = c.e.acquire_target(ga.w + gb.w, std::max(ga.h, gb.h), kF16);
  draw_side_parts(c.e, c.enc, first, both);
  GpuTex half = c.e.acquire_target(2 * w, h, kF16);
  second[0].source = second[1].source = &both;
  draw_side_parts(c.e, c.enc, second, half);
  c.give(std::move(both));
  GpuTex wide = c.e.acquire_target(last.w, last.h, kF16);
  // The wide blur's last pass reads only its own part of the right half. That half keeps the
  // unfinished blur afterwards, so users of the returned texture must stay in the left one.
  third.source = &half;
  draw_side_parts(c.e, c.enc, {&third, 1}, wide);
  return std::pair{std::move(half), std::move(wide)};
}

}  // namespace quenlory::special
