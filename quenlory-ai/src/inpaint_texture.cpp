// Texture transfer: every hole pixel matched to a pixel well away from the
// hole whose smoothed surroundings look alike, taking over its fine detail.
#include "ai/inpaint_texture.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <tbb/parallel_for.h>

#include "ai/refine.h"

namespace quenlory::ai::inpaint_texture {

namespace {

constexpr size_t kNone = std::numeric_limits<size_t>::max();

struct Rng {
  uint32_t x;
  uint32_t next() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  }
  double fraction() { return double(next()) / 4294967296.0; }
};

// Rows of one band of the search.
constexpr size_t kBandRows = 32;

// The random sequence of band b: the first starts at max(seed, 1), the others
// at mixes of the seed and the band.
Rng band_rng(uint32_t seed, uint32_t b) {
  if (b == 0) return Rng{std::max<uint32_t>(seed, 1)};
  uint32_t x = std::max<uint32_t>(seed, 1) ^ (b * 0x9E3779B9u);
  x = (x ^ (x >> 16)) * 0x85EBCA6Bu;
  x = (x ^ (x >> 13)) * 0xC2B2AE35u;
  x ^= x >> 16;
  return Rng{x ? x : 1};
}

// A target pixel with its patch rows and columns clamped to the crop.
struct Target {
  size_t p;
  int64_t x, y;
  const float* rows[5];
  int64_t cols[5];
};

struct Field {
  const std::vector<float>& base;
  const std::vector<float>& grad;  // gx and gy side by side
  int64_t w, h;

  Target target(size_t p) const {
    Target t{p, int64_t(p) % w, int64_t(p) / w, {}, {}};
    for (int64_t k = 0; k < 5; ++k) {
      t.rows[k] = &base[size_t(std::clamp(t.y + k - 2, int64_t(0), h - 1) * w) * 3];
      t.cols[k] = std::clamp(t.x + k - 2, int64_t(0), w - 1) * 3;
    }
    return t;
  }

  // Stops summing once the bound is reached, after the position and
  // structure terms and after each patch row. q's patch lies inside the crop.
  float cost(const Target& t, size_t q, int64_t qx, int64_t qy, float bound) const {
    const float fx = float(t.x - qx) / float(w), fy = float(t.y - qy) / float(h);
    const float ddx = grad[t.p * 2] - grad[q * 2], ddy = grad[t.p * 2 + 1] - grad[q * 2 + 1];
    float sum = 0.2f * fx * fx + 0.85f * fy * fy + 4.0f * (ddx * ddx + ddy * ddy);
    if (sum >= bound) return sum;
    for (int64_t k = 0; k < 5; ++k) {
      const float* prow = t.rows[k];
      const float* qrow = &base[size_t(((qy + k - 2) * w + qx - 2) * 3)];
      for (int64_t j = 0; j < 5; ++j) {
        const float* a = prow + t.cols[j];
        const float* b = qrow + j * 3;
        for (int c = 0; c < 3; ++c) {
          const float d = a[c] - b[c];
          sum += d * d;
        }
      }
      if (sum >= bound) return sum;
    }
    return sum;
  }
};

}  // namespace

std::optional<std::vector<float>> add_texture(std::span<const float> colours,
                                              std::span<const float> fill,
                                              std::span<const float> hole, uint32_t w, uint32_t h,
                                              float strength, uint32_t seed) {
  const size_t n = size_t(w) * h;
  std::vector<float> composite(n * 3);
  for (size_t i = 0; i < n; ++i)
    for (size_t c = 0; c < 3; ++c)
      composite[i * 3 + c] = hole[i] > 0.5f ? fill[i * 3 + c] : colours[i * 3 + c];
  const float sigma = std::max(1.25f * strength, 1.8f);
  const std::vector<float> base = refine::blur(composite, w, h, 3, sigma);
  std::vector<float> grad(n * 2, 0.0f);
  for (size_t y = 1; y + 1 < h; ++y)
    for (size_t x = 1; x + 1 < w; ++x) {
      const size_t i = y * w + x;
      grad[i * 2] = base[(i + 1) * 3 + 1] - base[(i - 1) * 3 + 1];
      grad[i * 2 + 1] = base[(i + w) * 3 + 1] - base[(i - w) * 3 + 1];
    }
  const std::vector<float> hs = refine::blur(hole, w, h, 1, std::ceil(2.5f * sigma + 2.0f) / 2.0f);

  std::vector<uint8_t> source(n, 0);
  std::vector<size_t> sources, targets;
  for (size_t y = 2; y + 2 < h; ++y)
    for (size_t x = 2; x + 2 < w; ++x) {
      const size_t i = y * w + x;
      if (hs[i] < 0.002f && !(hole[i] > 0.5f)) {
        source[i] = 1;
        sources.push_back(i);
      }
    }
  for (size_t i = 0; i < n; ++i)
    if (hole[i] > 0.5f) targets.push_back(i);
  if (sources.size() < 64 || targets.empty() || targets.size() > 2000000) return std::nullopt;

  // The search runs in bands of rows, each with its own random sequence, so
  // that the bands can run at once; the first band's sequence starts at
  // max(seed, 1). Within a band a pass propagates from the pixels it has
  // just matched; across a band's edge it takes what the neighbour band had
  // at the start of the pass. The result depends on the inputs and the seed
  // alone, never on the number of threads.
  const Field field{base, grad, int64_t(w), int64_t(h)};
  const int64_t W = w, H = h;
  const size_t bands = (size_t(h) + kBandRows - 1) / kBandRows;
  std::vector<size_t> first(bands + 1, targets.size());
  for (size_t b = 0; b < bands; ++b)
    first[b] = size_t(std::lower_bound(targets.begin(), targets.end(), b * kBandRows * size_t(w)) -
                      targets.begin());
  std::vector<Rng> rngs(bands);
  for (size_t b = 0; b < bands; ++b) rngs[b] = band_rng(seed, uint32_t(b));
  std::vector<size_t> chosen(n, kNone), before;
  std::vector<float> cost(n, std::numeric_limits<float>::infinity());
  const float inf = std::numeric_limits<float>::infinity();
  tbb::parallel_for(size_t(0), bands, [&](size_t b) {
    for (size_t k = first[b]; k < first[b + 1]; ++k) {
      const size_t p = targets[k];
      const size_t i =
          std::min(size_t(rngs[b].fraction() * double(sources.size())), sources.size() - 1);
      const size_t q = sources[i];
      chosen[p] = q;
      cost[p] = field.cost(field.target(p), q, int64_t(q % w), int64_t(q / w), inf);
    }
  });
  const int passes = targets.size() <= 400000 ? 5 : 3;
  for (int pass = 0; pass < passes; ++pass) {
    const int64_t s = pass % 2 == 0 ? 1 : -1;
    if (bands > 1) before = chosen;
    tbb::parallel_for(size_t(0), bands, [&](size_t b) {
      Rng& rng = rngs[b];
      const int64_t top = int64_t(b * kBandRows), bottom = std::min(top + int64_t(kBandRows), H);
      Target t{};              // the target being matched
      int64_t bx = 0, by = 0;  // the position of its best source
      auto consider_at = [&](size_t q, int64_t qx, int64_t qy) {
        const float c = field.cost(t, q, qx, qy, cost[t.p]);
        if (c < cost[t.p]) cost[t.p] = c, chosen[t.p] = q, bx = qx, by = qy;
      };
      auto consider = [&](int64_t q) {
        if (q < 0 || q >= int64_t(n) || !source[size_t(q)]) return;
        consider_at(size_t(q), q % W, q / W);
      };
      const size_t lo = first[b], count = first[b + 1] - lo;
      for (size_t k = 0; k < count; ++k) {
        const size_t p = targets[lo + (s > 0 ? k : count - 1 - k)];
        t = field.target(p);
        bx = int64_t(chosen[p]) % W, by = int64_t(chosen[p]) / W;
        if (t.x - s >= 0 && t.x - s < W) {
          const size_t from = chosen[size_t(int64_t(p) - s)];
          if (from != kNone) consider(int64_t(from) + s);
        }
        const int64_t above = int64_t(p) - s * W;
        if (above >= 0 && above < int64_t(n)) {
          const bool inside = t.y - s >= top && t.y - s < bottom;
          const size_t from = inside ? chosen[size_t(above)] : before[size_t(above)];
          if (from != kNone) consider(int64_t(from) + s * W);
        }
        for (int64_t R = std::max(W, H); R >= 1; R /= 2) {
          const double r1 = rng.fraction(), r2 = rng.fraction();
          const int64_t cx = int64_t(std::round((2.0 * r1 - 1.0) * double(R) + double(bx)));
          const int64_t cy = int64_t(std::round((2.0 * r2 - 1.0) * double(R) + double(by)));
          if (cx >= 0 && cx < W && cy >= 0 && cy < H && source[size_t(cy * W + cx)])
            consider_at(size_t(cy * W + cx), cx, cy);
        }
      }
    });
  }
  std::vector<float> out(fill.begin(), fill.end());
  for (size_t p : targets) {
    const size_t q = chosen[p];
    for (size_t c = 0; c < 3; ++c)
      out[p * 3 + c] =
          std::clamp(base[p * 3 + c] + composite[q * 3 + c] - base[q * 3 + c], 0.0f, 1.0f);
  }
  return out;
}

}  // namespace quenlory::ai::inpaint_texture
