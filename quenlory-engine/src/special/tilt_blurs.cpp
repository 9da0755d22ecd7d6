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
#include "special/read_blur.h"

namespace quenlory::special {

namespace {
// The spread wide_blur adds to a radius above ten pixels on top of it, in
// pixels squared: its copy's pre-blur (half the shrink f, at most 10) and,
// for even f, the half-pixel step of its bilinear copy.
float copy_spread(uint32_t f) {
  const float pre = std::min(float(f) / 2, 10.0f);
  return pre * pre + (f % 2 == 0 ? 0.25f : 0.0f);
}

}  // namespace

TiltBlurs tilt_blurs(const Chain& c, float narrow, float wide, const ReadGrid& narrow_reads,
                     const ReadGrid& wide_reads) {
  const bool want_narrow = any_read(narrow_reads), want_wide = any_read(wide_reads);
  TiltBlurs out;
  if (!want_narrow && !want_wide) return out;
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
  if (want_narrow) narrow_plan = plan_gauss(c.e, copy, copy_reads, narrow_reads, narrow_sigma);
  if (want_wide) wide_plan = plan_gauss(c.e, copy, copy_reads, wide_reads, wide_sigma);
  if ((want_narrow && !narrow_plan) || (want_wide && !wide_plan))
    std::fill(copy_reads.cells.begin(), copy_reads.cells.end(), 1);
  PassUniforms u;
  u.p0 = {float(f), 0, float(c.w) / float(sw), float(c.h) / float(sh)};
  const shaders::Variant down = blur_down_pass({}, f);
  std::vector<ScissorPiece> pieces;
  for (const gpu::PixelRect& r : read_rects(copy_reads))
    pieces.push_back({down.pass, down.text, r});
  draw_pieces(c.e, c.enc, pieces, copy, c.src, nullptr, nullptr, nullptr, u);
  if (narrow_plan && wide_plan) {
    const std::array<std::vector<ReadGrid>, 2> plans = {*narrow_plan, *wide_plan};
    auto half = run_gauss_half(c, copy, {narrow_sigma, wide_sigma}, plans);
    auto [n, w] =
        half ? std::move(*half) : run_gauss_beside(c, copy, {narrow_sigma, wide_sigma}, plans);
    out.narrow = std::move(n);
    out.wide = std::move(w);
    out.half = half.has_value();
    c.give(std::move(copy));
    return out;
  }
  if (want_narrow)
    out.narrow = narrow_plan ? run_gauss(c, copy, narrow_sigma, *narrow_plan)
                             : c.e.gauss(c.enc, copy, narrow_sigma);
  if (want_wide)
    out.wide =
        wide_plan ? run_gauss(c, copy, wide_sigma, *wide_plan) : c.e.gauss(c.enc, copy, wide_sigma);
  c.give(std::move(copy));
  return out;
}

}  // namespace quenlory::special
