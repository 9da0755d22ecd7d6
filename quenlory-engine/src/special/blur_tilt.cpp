// The tilt-shift blur. Both blurs start from one shrunk copy of the picture
// where the narrow one shrinks it too, and the pass that mixes them is drawn
// in pieces: inside the sharp band it only reads the picture.
#include "special/blur_tilt.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/chain_helpers.h"
#include "engine/shaders.h"
#include "lib/reduced_blur.h"
#include "special/blur_twist.h"

namespace quenlory::special {

namespace {
// Long sides to spare at the sharp band's edge for the pass's rounding.
constexpr double kBandMargin = 1e-4;

// The spread wide_blur adds to a radius above ten pixels on top of it, in
// pixels squared: its copy's pre-blur (half the shrink f, at most 10) and,
// for even f, the half-pixel step of its bilinear copy.
float copy_spread(uint32_t f) {
  const float pre = std::min(float(f) / 2, 10.0f);
  return pre * pre + (f % 2 == 0 ? 0.25f : 0.0f);
}

// wide_blur of the source by a narrow radius of at most ten pixels and by a
// wide one. Where Engine::gauss shrinks the narrow one's copy and the wide
// one would shrink at least as much, both blur that copy, each by the sigma
// that gives it its own spread: one read of the whole picture fewer.
std::pair<GpuTex, GpuTex> tilt_blurs(const Chain& c, float narrow, float wide) {
  const uint32_t f = wide_shrink(narrow) ? 0 : c.e.blur_factor(std::max(narrow, 0.5f));
  const uint32_t g = wide_shrink(wide);
  if (c.e.full_size_blurs || f < 2 || g < f)
    return {wide_blur(c.e, c.enc, c.src, narrow), wide_blur(c.e, c.enc, c.src, wide)};
  GpuTex copy = wide_copy(c.e, c.enc, c.src, f);
  const float same = std::sqrt(wide * wide + copy_spread(g) - copy_spread(f));
  std::pair<GpuTex, GpuTex> out = {
      c.e.gauss(c.enc, copy, reduced_road(c.src, std::max(narrow, 0.5f), f).sigma),
      wide_blur_of_copy(c.e, c.enc, copy, f, same)};
  c.give(std::move(copy));
  return out;
}
}  // namespace

std::vector<uint8_t> tilt_sharp_blocks(uint32_t W, uint32_t H, std::array<float, 2> centre,
                                       std::array<float, 2> normal, float half) {
  const uint32_t bw = (W + kHoldBlock - 1) / kHoldBlock, bh = (H + kHoldBlock - 1) / kHoldBlock;
  const double L = std::max(W, H), cx = double(centre[0]) * W, cy = double(centre[1]) * H;
  std::vector<uint8_t> out(size_t(bw) * bh);
  if (!std::isfinite(half) || !std::isfinite(cx) || !std::isfinite(cy)) return out;
  for (uint32_t by = 0; by < bh; ++by)
    for (uint32_t bx = 0; bx < bw; ++bx) {
      // The distance is linear along the block but for its sign: the
      // farthest pixel is a corner.
      const double x0 = double(bx) * kHoldBlock + 0.5, y0 = double(by) * kHoldBlock + 0.5;
      const double x1 = std::min(x0 + kHoldBlock - 1, double(W) - 0.5);
      const double y1 = std::min(y0 + kHoldBlock - 1, double(H) - 0.5);
      double far = 0;
      for (double x : {x0, x1})
        for (double y : {y0, y1})
          far = std::max(far, std::fabs((x - cx) * normal[0] + (y - cy) * normal[1]) / L);
      out[size_t(by) * bw + bx] = far <= double(half) - kBandMargin;
    }
  return out;
}

GpuTex tilt_blur(Chain& c, std::array<float, 2> centre, float theta, float focus) {
  auto [b1, b2] =
      tilt_blurs(c, std::max(c.L * 0.006f * c.a, 0.5f), std::max(c.L * 0.022f * c.a, 0.5f));
  PassUniforms u = c.base;
  u.p0 = {centre[0], centre[1], -std::sin(theta), std::cos(theta)};
  u.p1[0] = focus * 0.35f + 0.02f;
  const std::vector<uint8_t> sharp =
      tilt_sharp_blocks(c.w, c.h, centre, {u.p0[2], u.p0[3]}, u.p1[0]);
  GpuTex out;
  if (std::find(sharp.begin(), sharp.end(), 1) == sharp.end()) {
    out = c.last("c_blur_tilt", c.src, &b1, &b2, nullptr, u);
  } else {
    const uint32_t bw = (c.w + kHoldBlock - 1) / kHoldBlock;
    const uint32_t bh = (c.h + kHoldBlock - 1) / kHoldBlock;
    const std::string_view body = shaders::body("c_blur_tilt");
    const shaders::Variant bare = shaders::variant("c_blur_tilt", body, {"TILT_SHARP"});
    std::vector<ScissorPiece> pieces;
    for (const gpu::PixelRect& r : band_runs(sharp, bw, bh, kBand, true, c.w, c.h))
      pieces.push_back({bare.pass, bare.text, r});
    std::vector<uint8_t> blurred = sharp;
    for (uint8_t& b : blurred) b = !b;
    for (const gpu::PixelRect& r : band_runs(blurred, bw, bh, kBand, false, c.w, c.h))
      pieces.push_back({"c_blur_tilt", body, r});
    out = c.e.acquire_target(c.w, c.h, kF16);
    c.last_pieces(out, pieces, c.src, &b1, &b2, nullptr, u);
  }
  c.give(std::move(b1));
  c.give(std::move(b2));
  return out;
}

}  // namespace quenlory::special
