// Keeping the photo's colours in an enlargement: a soft correction map at
// the source's size, then per-channel gains on a coarse linear-light grid.
#include "ai/enlarge_fix.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "codecs/linear_image.h"

namespace quenlory::ai::enlarge_fix {

namespace {

// First and one-past-last enlarged index covering source index i.
std::pair<size_t, size_t> block(size_t i, size_t small, size_t big) {
  // Going from 3 to 18, index 1 covers 6 up to but not including 12. The max keeps at least one
  // index in the block even if big is smaller than small, so the mean taken over it never divides
  // by zero.
  const size_t a = i * big / small;
  return {a, std::max((i + 1) * big / small, a + 1)};
}

// One tap per output position, with pixel centres lined up. For out = 4 and n = 2 the positions
// are -0.25, 0.25, 0.75 and 1.25, and tap holds the outer two at 0 and 1.
std::vector<Tap> taps(uint32_t out, uint32_t n) {
  std::vector<Tap> t(out);
  for (uint32_t x = 0; x < out; ++x)
    t[x] = tap((float(x) + 0.5f) * float(n) / float(out) - 0.5f, n);
  return t;
}

// Bilinear sample of channel c of an n-wide map of 3 values per cell.
float sample(const std::vector<float>& map, uint32_t n, const Tap& ty, const Tap& tx, int c) {
  auto at = [&](uint32_t y, uint32_t x) { return map[(size_t(y) * n + x) * 3 + c]; };
  return mix(ty, tx, at(ty.i0, tx.i0), at(ty.i0, tx.i1), at(ty.i1, tx.i0), at(ty.i1, tx.i1));
}

// For each source pixel, how far the mean of its enlarged block is from the photo, with small
// differences damped. A difference of 0.006 is halved to 0.003, while 0.1 stays at about 0.094, so
// real colour shifts are corrected and fine model detail is mostly left alone. The sign is kept,
// and the 0.006 keeps the divisor above zero.
std::vector<float> correction_map(std::span<const float> source, uint32_t w, uint32_t h,
                                  std::span<const float> big, uint32_t W, uint32_t H) {
  std::vector<float> map(size_t(w) * h * 3);
  for (uint32_t y = 0; y < h; ++y) {
    const auto [r0, r1] = block(y, h, H);
    for (uint32_t x = 0; x < w; ++x) {
      const auto [c0, c1] = block(x, w, W);
      double sum[3] = {0, 0, 0};
      for (size_t r = r0; r < r1; ++r)
        for (size_t c = c0; c < c1; ++c)
          for (int k = 0; k < 3; ++k) sum[k] += big[(r * W + c) * 4 + k];
      const double count = double((r1 - r0) * (c1 - c0));
      for (int k = 0; k < 3; ++k) {
        const float d = source[(size_t(y) * w + x) * 4 + k] - float(sum[k] / count);
        map[(size_t(y) * w + x) * 3 + k] = d * std::fabs(d) / (std::fabs(d) + 0.006f);
      }
    }
  }
  return map;
}

}  // namespace

// n must be at least 1. i0 stops at n - 2, so the far edge is expressed as f = 1 on the last pair
// and i1 stays in range. With n = 1 both indices are 0 and f is 0.
Tap tap(float u, uint32_t n) {
  u = std::clamp(u, 0.0f, float(n - 1));
  Tap t;
  t.i0 = std::min(uint32_t(u), n >= 2 ? n - 2 : 0u);
  t.i1 = std::min(t.i0 + 1, n - 1);
  t.f = n >= 2 ? u - float(t.i0) : 0.0f;
  return t;
}

// About one cell per 8 pixels of the longer side, held between 6 and 320: 4000 x 3000 gives 320 x
// 240. A photo too small for that uses its own size, so there are never more cells than pixels
// along a side and no cell is left empty.
std::pair<uint32_t, uint32_t> grid_size(uint32_t w, uint32_t h) {
  const uint32_t L = std::max(w, h);
  const double n = std::clamp(std::round(double(L) / 8.0), 6.0, 320.0);
  if (n >= L) return {w, h};
  auto side = [&](uint32_t s) { return std::max(uint32_t(std::round(n * s / L)), 1u); };
  return {side(w), side(h)};
}

// Mean linear light per cell, then a 3 x 3 average over neighbouring cells so that gains change
// gradually. Cells at the border average only the neighbours that exist, four in a corner of a
// larger grid.
std::vector<float> linear_grid(std::span<const float> pixels, uint32_t width, uint32_t height,
                               uint32_t gx, uint32_t gy) {
  const size_t cells = size_t(gx) * gy;
  std::vector<double> sums(cells * 3, 0.0);
  std::vector<size_t> counts(cells, 0);
  for (uint32_t y = 0; y < height; ++y) {
    // Cells are picked by proportion, so the photo and its enlargement, whatever their sizes, fall
    // into matching cells of the same grid.
    const size_t row = size_t(y) * gy / height;
    for (uint32_t x = 0; x < width; ++x) {
      const size_t cell = row * gx + size_t(x) * gx / width;
      const float* p = &pixels[(size_t(y) * width + x) * 4];
      for (int c = 0; c < 3; ++c)
        sums[cell * 3 + c] += colour::srgb_decode(std::clamp(p[c], 0.0f, 1.0f));
      ++counts[cell];
    }
  }
  std::vector<float> means(cells * 3);
  for (size_t i = 0; i < cells; ++i)
    for (int c = 0; c < 3; ++c)
      means[i * 3 + c] = float(sums[i * 3 + c] / double(std::max<size_t>(counts[i], 1)));
  std::vector<float> out(cells * 3);
  for (uint32_t r = 0; r < gy; ++r)
    for (uint32_t q = 0; q < gx; ++q) {
      float sum[3] = {0, 0, 0};
      int n = 0;
      for (uint32_t rr = r > 0 ? r - 1 : 0; rr <= std::min(r + 1, gy - 1); ++rr)
        for (uint32_t qq = q > 0 ? q - 1 : 0; qq <= std::min(q + 1, gx - 1); ++qq, ++n)
          for (int c = 0; c < 3; ++c) sum[c] += means[(size_t(rr) * gx + qq) * 3 + c];
      for (int c = 0; c < 3; ++c) out[(size_t(r) * gx + q) * 3 + c] = sum[c] / float(n);
    }
  return out;
}

// Changes big in place in two passes, leaving alpha alone. The correction map is added first, in
// display values; the gains are then measured on the corrected pixels, so the second pass deals
// only with what the first left over.
void keep_photo(std::span<const float> source, uint32_t w, uint32_t h, std::span<float> big,
                uint32_t W, uint32_t H) {
  const std::vector<float> map = correction_map(source, w, h, big, W, H);
  const std::vector<Tap> map_x = taps(W, w), map_y = taps(H, h);
  tbb::parallel_for(uint32_t(0), H, [&](uint32_t Y) {
    for (uint32_t X = 0; X < W; ++X) {
      float* p = &big[(size_t(Y) * W + X) * 4];
      for (int c = 0; c < 3; ++c)
        p[c] = std::clamp(p[c] + sample(map, w, map_y[Y], map_x[X], c), 0.0f, 1.0f);
    }
  });

  const auto [gx, gy] = grid_size(w, h);
  const std::vector<float> a = linear_grid(source, w, h, gx, gy);
  std::vector<float> gains = linear_grid(big, W, H, gx, gy);
  // The small offset steadies near-black cells: 0 against 0 gives a gain of 1 instead of a
  // division by zero. With 0.01 against 0 the ratio is 26, and the clamp holds it to 2.
  for (size_t i = 0; i < gains.size(); ++i)
    gains[i] = std::clamp((a[i] + 0.0004f) / (gains[i] + 0.0004f), 0.5f, 2.0f);

  const std::vector<Tap> grid_x = taps(W, gx), grid_y = taps(H, gy);
  tbb::parallel_for(uint32_t(0), H, [&](uint32_t Y) {
    for (uint32_t X = 0; X < W; ++X) {
      float* p = &big[(size_t(Y) * W + X) * 4];
      for (int c = 0; c < 3; ++c) {
        const float g = sample(gains, gx, grid_y[Y], grid_x[X], c);
        // The gain is a ratio of linear light, so the value is decoded, scaled and encoded again.
        p[c] = std::clamp(colour::srgb_encode(colour::srgb_decode(p[c]) * g), 0.0f, 1.0f);
      }
    }
  });
}

}  // namespace quenlory::ai::enlarge_fix
