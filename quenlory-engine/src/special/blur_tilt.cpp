// The tilt-shift blur, drawn in pieces: inside the sharp band the pass only
// reads the picture, and where it blends the picture with the narrow blur
// only, not the wide one; the blurs are made only where it reads them.
#include "special/blur_tilt.h"

#include <algorithm>
#include <cmath>

#include "engine/shaders.h"
#include "special/blur_twist.h"
#include "special/tilt_blurs.h"

namespace quenlory::special {

namespace {
// Long sides to spare at the sharp band's edge for the pass's rounding.
constexpr double kBandMargin = 1e-4;
// The long sides over which the pass blends from the picture to the wide blur.
constexpr float kRamp = 0.22f;

// The blocks of tilt_sharp_blocks at band width `half` and at the width
// where the blend turns from the narrow blur to the wide one: 0 where the
// pass gives the picture itself, 1 where it reads no wide blur, 2 else;
// each band of kBand block rows as its highest.
std::vector<uint8_t> tilt_kinds(uint32_t W, uint32_t H, std::array<float, 2> centre,
                                std::array<float, 2> normal, float half) {
  const std::vector<uint8_t> sharp = tilt_sharp_blocks(W, H, centre, normal, half);
  const std::vector<uint8_t> near = tilt_sharp_blocks(W, H, centre, normal, half + 0.5f * kRamp);
  const uint32_t bw = (W + kHoldBlock - 1) / kHoldBlock, bh = (H + kHoldBlock - 1) / kHoldBlock;
  std::vector<uint8_t> kinds(sharp.size());
  for (uint32_t y = 0; y < bh; y += kBand)
    for (uint32_t x = 0; x < bw; ++x) {
      uint8_t most = 0;
      for (uint32_t k = y; k < std::min(y + kBand, bh); ++k) {
        const size_t i = size_t(k) * bw + x;
        most = std::max<uint8_t>(most, sharp[i] ? 0 : near[i] ? 1 : 2);
      }
      for (uint32_t k = y; k < std::min(y + kBand, bh); ++k) kinds[size_t(k) * bw + x] = most;
    }
  return kinds;
}

// The picture's blocks of a kind at least `least`, as a grid read.
ReadGrid kind_reads(const std::vector<uint8_t>& kinds, uint32_t W, uint32_t H, uint8_t least) {
  ReadGrid g = read_grid(W, H, 1, 1, 0, 0, kHoldBlock);
  for (size_t i = 0; i < kinds.size(); ++i) g.cells[i] = kinds[i] >= least;
  return g;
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

GpuTex tilt_blur(Chain& c, std::array<float, 2> centre, float theta, float focus, bool everywhere) {
  PassUniforms u = c.base;
  u.p0 = {centre[0], centre[1], -std::sin(theta), std::cos(theta)};
  u.p1[0] = focus * 0.35f + 0.02f;
  std::vector<uint8_t> kinds = tilt_kinds(c.w, c.h, centre, {u.p0[2], u.p0[3]}, u.p1[0]);
  if (everywhere) std::fill(kinds.begin(), kinds.end(), 2);
  TiltBlurs b =
      tilt_blurs(c, std::max(c.L * 0.006f * c.a, 0.5f), std::max(c.L * 0.022f * c.a, 0.5f),
                 kind_reads(kinds, c.w, c.h, 1), kind_reads(kinds, c.w, c.h, 2));
  const GpuTex* b1 = b.narrow ? &*b.narrow : nullptr;
  const GpuTex* b2 = b.wide ? &*b.wide : nullptr;
  GpuTex out;
  const std::string_view body = shaders::body("c_blur_tilt");
  const std::vector<std::string_view> half =
      b.half ? std::vector<std::string_view>{"TILT_HALF"} : std::vector<std::string_view>{};
  std::vector<std::string_view> near = half;
  near.push_back("TILT_NEAR");
  const shaders::Variant whole = shaders::variant("c_blur_tilt", body, half);
  if (std::all_of(kinds.begin(), kinds.end(), [](uint8_t k) { return k == 2; })) {
    out = c.last_of(whole, c.src, b1, b2, nullptr, u);
  } else {
    const uint32_t bw = (c.w + kHoldBlock - 1) / kHoldBlock;
    const uint32_t bh = (c.h + kHoldBlock - 1) / kHoldBlock;
    const shaders::Variant passes[] = {shaders::variant("c_blur_tilt", body, {"TILT_SHARP"}),
                                       shaders::variant("c_blur_tilt", body, near), whole};
    std::vector<ScissorPiece> pieces;
    for (uint8_t k = 0; k < 3; ++k) {
      std::vector<uint8_t> cells(kinds.size());
      for (size_t i = 0; i < kinds.size(); ++i) cells[i] = kinds[i] == k;
      for (const gpu::PixelRect& r : band_runs(cells, bw, bh, kBand, true, c.w, c.h))
        pieces.push_back({passes[k].pass, passes[k].text, r});
    }
    out = c.e.acquire_target(c.w, c.h, kF16);
    c.last_pieces(out, pieces, c.src, b1, b2, nullptr, u);
  }
  c.give(b.narrow);
  c.give(b.wide);
  return out;
}

}  // namespace quenlory::special
