// Reduced-size work: shrink, box filter and the guided detail restore.
#include "ai/half.h"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "codecs/big_buffer.h"

namespace quenlory::ai::half {

namespace {

// The vertical pass over the rows of `src`, column by column in effect: one
// running sum per column, advanced a row at a time.
void box_columns(const std::vector<float>& src, std::vector<float>& dst, size_t width,
                 size_t height, int64_t r, float inv) {
  const int64_t last = int64_t(height) - 1;
  auto row = [&](int64_t k) { return &src[size_t(std::clamp<int64_t>(k, 0, last)) * width]; };
  std::vector<double> sum(width, 0.0);
  for (int64_t k = -r; k <= r; ++k) {
    const float* p = row(k);
    for (size_t x = 0; x < width; ++x) sum[x] += p[x];
  }
  for (int64_t i = 0; i <= last; ++i) {
    float* out = &dst[size_t(i) * width];
    for (size_t x = 0; x < width; ++x) out[x] = float(sum[x] * inv);
    const float* add = row(i + r + 1);
    const float* sub = row(i - r);
    for (size_t x = 0; x < width; ++x) sum[x] += double(add[x]) - double(sub[x]);
  }
}

void box_row(const float* row, float* out, size_t width, int64_t r, float inv) {
  const int64_t last = int64_t(width) - 1;
  auto at = [&](int64_t k) { return double(row[std::clamp<int64_t>(k, 0, last)]); };
  double sum = 0.0;
  for (int64_t k = -r; k <= r; ++k) sum += at(k);
  for (int64_t i = 0; i <= last; ++i) {
    out[i] = float(sum * inv);
    sum += at(i + r + 1) - at(i - r);
  }
}

// Box mean of a map into `out`, through `across`; `parallel` splits the
// horizontal pass over rows.
void box_into(std::span<const float> map, size_t width, size_t height, uint32_t radius,
              bool parallel, std::vector<float>& across, std::vector<float>& out) {
  const float inv = 1.0f / float(2 * radius + 1);
  across.resize(width * height);
  out.resize(width * height);
  auto pass = [&](size_t y) { box_row(&map[y * width], &across[y * width], width, radius, inv); };
  if (parallel)
    tbb::parallel_for(size_t(0), height, pass);
  else
    for (size_t y = 0; y < height; ++y) pass(y);
  box_columns(across, out, width, height, radius, inv);
}

std::vector<float> box(std::span<const float> map, size_t width, size_t height, uint32_t radius,
                       bool parallel) {
  std::vector<float> across, out;
  box_into(map, width, height, radius, parallel, across, out);
  return out;
}

struct Grid {
  std::vector<uint32_t> i0, i1;
  std::vector<float> f;
};

Grid grid(uint32_t n, uint32_t m) {
  Grid g;
  g.i0.resize(n), g.i1.resize(n), g.f.resize(n);
  const float hi = float(m - 1);
  for (uint32_t i = 0; i < n; ++i) {
    float v = std::clamp((float(i) + 0.5f) * float(m) / float(n) - 0.5f, 0.0f, hi);
    uint32_t i0 = std::min(uint32_t(v), m >= 2 ? m - 2 : 0u);
    g.i0[i] = i0;
    g.i1[i] = std::min(i0 + 1, m - 1);
    g.f[i] = m >= 2 ? v - float(i0) : 0.0f;
  }
  return g;
}

}  // namespace

std::vector<float> shrink(std::span<const float> rgb, uint32_t width, uint32_t height,
                          uint32_t new_width, uint32_t new_height) {
  std::vector<float> out(size_t(new_width) * new_height * 3, 0.0f);
  auto span_of = [](uint32_t i, uint32_t n, uint32_t m) {
    uint32_t a = uint32_t(uint64_t(i) * n / m);
    uint32_t b = std::min(std::max(uint32_t(uint64_t(i + 1) * n / m), a + 1), n);
    return std::pair{a, b};
  };
  std::vector<std::pair<uint32_t, uint32_t>> cols(new_width);
  for (uint32_t x = 0; x < new_width; ++x) cols[x] = span_of(x, width, new_width);
  tbb::parallel_for(uint32_t(0), new_height, [&](uint32_t y) {
    auto [y0, y1] = span_of(y, height, new_height);
    std::vector<double> sum(size_t(new_width) * 3, 0.0);
    for (uint32_t sy = y0; sy < y1; ++sy) {
      const float* row = &rgb[size_t(sy) * width * 3];
      for (uint32_t x = 0; x < new_width; ++x)
        for (uint32_t sx = cols[x].first; sx < cols[x].second; ++sx)
          for (int c = 0; c < 3; ++c) sum[x * 3 + c] += row[sx * 3 + c];
    }
    float* o = &out[size_t(y) * new_width * 3];
    for (uint32_t x = 0; x < new_width; ++x) {
      const double n = double(y1 - y0) * (cols[x].second - cols[x].first);
      for (int c = 0; c < 3; ++c) o[x * 3 + c] = float(sum[x * 3 + c] / n);
    }
  });
  return out;
}

std::vector<float> box_blur(std::span<const float> map, uint32_t width, uint32_t height,
                            uint32_t radius) {
  return box(map, width, height, radius, true);
}

std::vector<float> restore_detail(std::span<const float> full, uint32_t width, uint32_t height,
                                  std::span<const float> reduced_input,
                                  std::span<const float> reduced_result, uint32_t reduced_width,
                                  uint32_t reduced_height, const DetailSettings& settings) {
  const uint32_t rw = reduced_width, rh = reduced_height;
  const float area = (float(width) / float(rw)) * (float(height) / float(rh));

  std::vector<float> removed(size_t(rw) * rh, 0.0f);
  const size_t pixels =
      std::min({reduced_input.size(), reduced_result.size(), removed.size() * 3}) / 3;
  for (size_t i = 0; i < pixels; ++i) {
    float d = 0.0f;
    for (int c = 0; c < 3; ++c) {
      float e = reduced_input[i * 3 + c] - reduced_result[i * 3 + c];
      d += e * e;
    }
    removed[i] = d / 3.0f;
  }
  removed = box(removed, rw, rh, 3, true);

  const Grid gx = grid(width, rw), gy = grid(height, rh);
  auto sample = [&](std::span<const float> p, size_t channels, size_t c, uint32_t x, uint32_t y) {
    const float fx = gx.f[x], fy = gy.f[y];
    auto at = [&](uint32_t yy, uint32_t xx) { return p[(size_t(yy) * rw + xx) * channels + c]; };
    const uint32_t x0 = gx.i0[x], x1 = gx.i1[x], y0 = gy.i0[y], y1 = gy.i1[y];
    return (1 - fy) * (1 - fx) * at(y0, x0) + (1 - fy) * fx * at(y0, x1) +
           fy * (1 - fx) * at(y1, x0) + fy * fx * at(y1, x1);
  };

  std::vector<float> out = big_zeroed(size_t(width) * height * 3);
  const uint32_t r = settings.radius;
  const uint32_t bands = (height + 63) / 64;
  // Each thread keeps its band buffers from one band to the next; every
  // value is written before it is read.
  struct Band {
    std::vector<float> base, res, guide, eps, scratch, tmp, mean_i, mean_ii, mean_p, mean_ip,
        mean_a, mean_b, p, a, b;
  };
  tbb::enumerable_thread_specific<Band> buffers;
  tbb::parallel_for(uint32_t(0), bands, [&](uint32_t band) {
    const uint32_t s = band * 64, e = std::min(s + 64, height);
    const uint32_t ws = s > 2 * r ? s - 2 * r : 0, we = std::min(e + 2 * r, height);
    const size_t rows = we - ws, n = rows * width;
    Band& k = buffers.local();
    std::vector<float>&base = k.base, &res = k.res, &guide = k.guide, &eps = k.eps;
    base.resize(n * 3), res.resize(n * 3), guide.resize(n), eps.resize(n);
    for (uint32_t y = ws; y < we; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        const size_t i = size_t(y - ws) * width + x;
        const float* f = &full[(size_t(y) * width + x) * 3];
        for (int c = 0; c < 3; ++c) {
          base[i * 3 + c] = sample(reduced_result, 3, c, x, y);
          res[i * 3 + c] = f[c] - base[i * 3 + c];
        }
        guide[i] = 0.3f * res[i * 3] + 0.59f * res[i * 3 + 1] + 0.11f * res[i * 3 + 2];
        const float nv = area * sample(removed, 1, 0, x, y);
        eps[i] =
            nv * std::clamp(settings.gain * std::sqrt(nv), settings.low, settings.high) * 0.45f +
            0.000001f;
      }
    auto boxed = [&](const std::vector<float>& v, std::vector<float>& into) {
      box_into(v, width, rows, r, false, k.scratch, into);
    };
    std::vector<float>&tmp = k.tmp, &mean_i = k.mean_i, &mean_ii = k.mean_ii, &mean_p = k.mean_p,
    &mean_ip = k.mean_ip, &mean_a = k.mean_a, &mean_b = k.mean_b;
    tmp.resize(n);
    for (size_t i = 0; i < n; ++i) tmp[i] = guide[i] * guide[i];
    boxed(guide, mean_i);
    boxed(tmp, mean_ii);
    std::vector<float>&p = k.p, &a = k.a, &b = k.b;
    p.resize(n), a.resize(n), b.resize(n);
    for (int c = 0; c < 3; ++c) {
      for (size_t i = 0; i < n; ++i) p[i] = res[i * 3 + c];
      for (size_t i = 0; i < n; ++i) tmp[i] = guide[i] * p[i];
      boxed(p, mean_p);
      boxed(tmp, mean_ip);
      for (size_t i = 0; i < n; ++i) {
        a[i] = (mean_ip[i] - mean_i[i] * mean_p[i]) / (mean_ii[i] - mean_i[i] * mean_i[i] + eps[i]);
        b[i] = mean_p[i] - a[i] * mean_i[i];
      }
      boxed(a, mean_a);
      boxed(b, mean_b);
      for (uint32_t y = s; y < e; ++y)
        for (uint32_t x = 0; x < width; ++x) {
          const size_t i = size_t(y - ws) * width + x;
          out[(size_t(y) * width + x) * 3 + c] = base[i * 3 + c] + mean_a[i] * guide[i] + mean_b[i];
        }
    }
  });
  return out;
}

}  // namespace quenlory::ai::half
