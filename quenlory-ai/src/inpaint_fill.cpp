// Places of an erase mask, thin-hole fills, colour calming and grain.
#include "ai/inpaint_fill.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ai/refine.h"
#include "components.h"

namespace quenlory::ai::inpaint_fill {

// Groups marks on a coarse grid instead of by pixel, so strokes with a small gap can fall into one
// place. Boxes follow cell borders: radius 10 gives cells of 5, and a lone mark at x 12 gives a
// box from 10 to 15.
std::vector<Place> places(const GrayMap& mask, uint32_t radius) {
  const uint32_t mw = mask.width, mh = mask.height;
  std::vector<Place> out;
  if (mw == 0 || mh == 0 || mask.data.size() < size_t(mw) * mh) return out;
  const uint32_t cell = std::max<uint32_t>(uint32_t(std::round(double(radius) / 2.0)), 1);
  // Rounded up so that a partial last cell counts: a width of 13 with cells of 5 makes 3 columns.
  const size_t gw = (mw + cell - 1) / cell, gh = (mh + cell - 1) / cell;
  std::vector<uint8_t> marked(gw * gh, 0);
  for (uint32_t y = 0; y < mh; ++y)
    for (uint32_t x = 0; x < mw; ++x)
      if (mask.data[size_t(y) * mw + x] > 12) marked[(y / cell) * gw + x / cell] = 1;
  components(marked, gw, gh, [&](const std::vector<size_t>& group) {
    size_t c0 = gw, r0 = gh, c1 = 0, r1 = 0;
    for (size_t i : group) {
      c0 = std::min(c0, i % gw), c1 = std::max(c1, i % gw);
      r0 = std::min(r0, i / gw), r1 = std::max(r1, i / gw);
    }
    const uint32_t x = uint32_t(c0 * cell), y = uint32_t(r0 * cell);
    // The last cell may reach past the mask, so the box is cut at its edge. Callers index the mask
    // by these boxes without further checks.
    out.push_back({x, y, uint32_t(std::min<size_t>(cell * (c1 + 1), mw)) - x,
                   uint32_t(std::min<size_t>(cell * (r1 + 1), mh)) - y});
    return true;
  });
  // Smallest area first, with ties left in the order found. The 64-bit product keeps large boxes
  // from overflowing.
  std::stable_sort(out.begin(), out.end(), [](const Place& a, const Place& b) {
    return uint64_t(a.w) * a.h < uint64_t(b.w) * b.h;
  });
  return out;
}

// Measures how many horizontal or vertical steps the deepest hole pixel lies from a pixel outside
// the hole, in two sweeps. With limit 14, a straight bar up to 28 wide is thin. The crop's edge
// doesn't count as outside, so a crop that is all hole is not thin, nor is one without a hole.
bool is_thin_hole(std::span<const float> hole, uint32_t w, uint32_t h, int32_t limit) {
  const size_t n = size_t(w) * h;
  std::vector<int64_t> d(n);
  // Anything above the limit serves as "far"; exact larger distances don't matter.
  for (size_t i = 0; i < n; ++i) d[i] = hole[i] > 0.5f ? int64_t(limit) + 2 : 0;
  for (size_t i = 0; i < n; ++i) {
    if (!(hole[i] > 0.5f)) continue;
    if (i % w > 0) d[i] = std::min(d[i], d[i - 1] + 1);
    if (i >= w) d[i] = std::min(d[i], d[i - w] + 1);
  }
  int64_t m = 0;
  // The second sweep brings in distances from the right and below. Values are final here, so the
  // maximum is taken in the same loop.
  for (size_t i = n; i-- > 0;) {
    if (hole[i] > 0.5f) {
      if (i % w + 1 < w) d[i] = std::min(d[i], d[i + 1] + 1);
      if (i + w < n) d[i] = std::min(d[i], d[i + w] + 1);
    }
    m = std::max(m, d[i]);
  }
  return m > 0 && m <= limit;
}

// Fills each hole pixel from the borders found along four lines through it, then smooths the
// result. The first stage reads the input colours and writes a copy, so rows don't affect one
// another.
std::vector<float> fill_thin_local(std::span<const float> colours, std::span<const float> hole,
                                   uint32_t w, uint32_t h, int32_t limit) {
  std::vector<float> out(colours.begin(), colours.end());
  const int64_t reach = std::max<int64_t>(2 * int64_t(limit) + 9, 1);
  const int64_t W = w, H = h;
  auto is_hole = [&](int64_t x, int64_t y) { return hole[size_t(y * W + x)] > 0.5f; };
  // The distance to the nearest non-hole pixel from (x, y) along (dx, dy),
  // 0 when none lies within reach inside the crop.
  auto border = [&](int64_t x, int64_t y, int64_t dx, int64_t dy) -> int64_t {
    for (int64_t k = 1; k < reach; ++k) {
      const int64_t px = x + dx * k, py = y + dy * k;
      if (px < 0 || py < 0 || px >= W || py >= H) return 0;
      if (!is_hole(px, py)) return k;
    }
    return 0;
  };
  static const int64_t kAxes[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
  tbb::parallel_for(int64_t(0), H, [&](int64_t y) {
    for (int64_t x = 0; x < W; ++x) {
      if (!is_hole(x, y)) continue;
      double sum[3] = {0, 0, 0}, weights = 0;
      for (const auto& axis : kAxes) {
        const int64_t a = border(x, y, axis[0], axis[1]), b = border(x, y, -axis[0], -axis[1]);
        // When no border was found the distance is 0 and the pointer names the pixel itself, so it
        // stays in bounds; the branches below don't read it.
        const float* fa = &colours[size_t(((y + axis[1] * a) * W + x + axis[0] * a) * 3)];
        const float* fb = &colours[size_t(((y - axis[1] * b) * W + x - axis[0] * b) * 3)];
        if (a > 0 && b > 0) {
          // The nearer border counts more, and short spans outweigh long ones. With a 1 and b 3,
          // the colour is 0.75 of fa and 0.25 of fb at weight 1/16, so a wire is filled across
          // rather than along.
          const double t = double(a) / double(a + b), wt = 1.0 / double((a + b) * (a + b));
          for (int c = 0; c < 3; ++c) sum[c] += wt * ((1.0 - t) * fa[c] + t * fb[c]);
          weights += wt;
        } else if (a > 0 || b > 0) {
          const int64_t k = a > 0 ? a : b;
          const float* f = a > 0 ? fa : fb;
          // A single border at distance k weighs as much as a pair 2k apart.
          const double wt = 0.25 / double(k * k);
          for (int c = 0; c < 3; ++c) sum[c] += wt * f[c];
          weights += wt;
        }
      }
      if (weights > 0)
        for (int c = 0; c < 3; ++c) out[size_t((y * W + x) * 3 + c)] = float(sum[c] / weights);
    }
  });
  std::vector<size_t> visited;
  for (size_t i = 0; i < size_t(W * H); ++i)
    if (hole[i] > 0.5f) visited.push_back(i);
  // Works in place and in order, each pixel using neighbours already updated, so this loop can't
  // be split over threads as it stands. Pixels outside the hole never change and hold the border
  // colours fixed.
  for (int pass = 0; pass < 6; ++pass)
    for (size_t i : visited) {
      const size_t x = i % w, y = i / w;
      if (x == 0 || y == 0 || x + 1 >= w || y + 1 >= h) continue;
      for (size_t c = 0; c < 3; ++c)
        out[i * 3 + c] = (out[(i - 1) * 3 + c] + out[(i + 1) * 3 + c] + out[(i - w) * 3 + c] +
                          out[(i + w) * 3 + c]) *
                         0.25f;
    }
  return out;
}

// Blurs the colour differences and keeps each pixel's brightness, which removes colour blotches
// without losing detail. The blur also takes in pixels outside the hole, so the surroundings tint
// its rim.
void calm_colour(std::vector<float>& fill, std::span<const float> hole, uint32_t w, uint32_t h,
                 float sigma) {
  const size_t n = size_t(w) * h;
  std::vector<float> chroma(n * 2);
  auto luma = [](const float* p) { return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]; };
  for (size_t i = 0; i < n; ++i) {
    const float* p = &fill[i * 3];
    const float y = luma(p);
    chroma[i * 2] = p[2] - y;
    chroma[i * 2 + 1] = p[0] - y;
  }
  chroma = refine::blur(chroma, w, h, 2, sigma);
  for (size_t i = 0; i < n; ++i) {
    if (!(hole[i] > 0.5f)) continue;
    float* p = &fill[i * 3];
    const float y = luma(p);
    const float r = y + chroma[i * 2 + 1], b = y + chroma[i * 2];
    // Green is chosen so that the weighted sum gives y again: y 0.5, red 0.6 and blue 0.5 need
    // green of about 0.449. Clamping can still shift the brightness.
    const float g = (y - 0.299f * r - 0.114f * b) / 0.587f;
    p[0] = std::clamp(r, 0.0f, 1.0f);
    p[1] = std::clamp(g, 0.0f, 1.0f);
    p[2] = std::clamp(b, 0.0f, 1.0f);
  }
}

// Looks for the flattest window free of hole pixels and keeps its difference from a blurred copy
// as the grain sample. Gives none when the crop is too small or no window qualifies.
std::optional<Grain> Grain::make(std::span<const float> colours, std::span<const float> hole,
                                 uint32_t w, uint32_t h, uint32_t seed, float scale) {
  if (w <= 47 || h <= 47) return std::nullopt;
  const std::vector<float> base = refine::blur(colours, w, h, 3, std::max(0.8f * scale, 1.2f));
  double best = std::numeric_limits<double>::infinity();
  uint32_t bx = 0, by = 0;
  bool found = false;
  for (uint32_t y = 0; y + kGrainSide <= h; y += kGrainCell)
    for (uint32_t x = 0; x + kGrainSide <= w; x += kGrainCell) {
      double sum = 0, squares = 0;
      bool clean = true;
      for (uint32_t j = 0; j < kGrainSide && clean; j += 3)
        for (uint32_t i = 0; i < kGrainSide; i += 3) {
          const size_t p = size_t(y + j) * w + x + i;
          if (hole[p] > 0.02f) {
            clean = false;
            break;
          }
          const double g = base[p * 3 + 1];
          sum += g;
          squares += g * g;
        }
      if (!clean) continue;
      // A window of 48 read at every third pixel gives 16 x 16 = 256 values.
      const double mean = sum / 256.0;
      double score = std::max(squares / 256.0 - mean * mean, 0.0);
      // Near black or white the grain is cut off. For values from 0 to 1 the variance is at most
      // 0.25, so adding 1 ranks such windows behind all others.
      if (mean < 0.03 || mean > 0.97) score += 1.0;
      if (score < best) best = score, bx = x, by = y, found = true;
    }
  if (!found) return std::nullopt;
  Grain g;
  g.seed = seed;
  g.samples.resize(size_t(kGrainSide) * kGrainSide * 3);
  for (uint32_t j = 0; j < kGrainSide; ++j)
    for (uint32_t i = 0; i < kGrainSide; ++i)
      for (size_t c = 0; c < 3; ++c) {
        const size_t p = (size_t(by + j) * w + bx + i) * 3 + c;
        // The limit keeps a stray edge in the window from being stamped across the fill.
        g.samples[(size_t(j) * kGrainSide + i) * 3 + c] =
            std::clamp(colours[p] - base[p], -0.08f, 0.08f);
      }
  return g;
}

// Hashes the seed and the cell into an offset and two mirror flags, so neighbouring cells show
// different parts of the sample. It changes no state and gives the same answer for the same pixel,
// so rows can call it together.
std::array<float, 3> Grain::at(uint32_t x, uint32_t y) const {
  const uint32_t m = seed * 1442695041u;
  const uint32_t row = m + (y / kGrainCell) * 668265263u;
  uint32_t k = row + (x / kGrainCell) * 374761393u;
  k ^= k >> 13;
  k *= 1274126177u;
  const uint32_t c = k ^ (k >> 16);
  // Offsets run from 0 to 24 and positions in a cell to 23, so the furthest index is 47.
  const uint32_t ox = c % 25, oy = (c >> 8) % 25;
  uint32_t dx = x % kGrainCell, dy = y % kGrainCell;
  if (c & (1u << 16)) dx = 23 - dx;
  if (c & (1u << 17)) dy = 23 - dy;
  const float* s = &samples[(size_t(oy + dy) * kGrainSide + ox + dx) * 3];
  return {s[0], s[1], s[2]};
}

}  // namespace quenlory::ai::inpaint_fill
