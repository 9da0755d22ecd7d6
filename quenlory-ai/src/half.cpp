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
  // Indices outside the map repeat the edge row: with r = 2, row 0 averages rows 0, 0, 0, 1 and 2.
  auto row = [&](int64_t k) { return &src[size_t(std::clamp<int64_t>(k, 0, last)) * width]; };
  // Doubles, because a running sum carries its rounding errors down the whole column.
  std::vector<double> sum(width, 0.0);
  for (int64_t k = -r; k <= r; ++k) {
    const float* p = row(k);
    for (size_t x = 0; x < width; ++x) sum[x] += p[x];
  }
  // Writes the mean first, then slides the window: row i + r + 1 enters and row i - r leaves, so
  // the cost does not depend on r.
  for (int64_t i = 0; i <= last; ++i) {
    float* out = &dst[size_t(i) * width];
    for (size_t x = 0; x < width; ++x) out[x] = float(sum[x] * inv);
    const float* add = row(i + r + 1);
    const float* sub = row(i - r);
    for (size_t x = 0; x < width; ++x) sum[x] += double(add[x]) - double(sub[x]);
  }
}

// The horizontal pass of one row of kChannels interleaved maps, each map
// summed as a row of its own would be.
template <size_t kChannels>
void box_row(const float* row, float* out, size_t width, int64_t r, float inv) {
  const int64_t last = int64_t(width) - 1;
  auto at = [&](int64_t k, size_t c) {
    return double(row[size_t(std::clamp<int64_t>(k, 0, last)) * kChannels + c]);
  };
  double sum[kChannels] = {};
  for (int64_t k = -r; k <= r; ++k)
    for (size_t c = 0; c < kChannels; ++c) sum[c] += at(k, c);
  auto step = [&](int64_t i) {
    for (size_t c = 0; c < kChannels; ++c) {
      out[size_t(i) * kChannels + c] = float(sum[c] * inv);
      sum[c] += at(i + r + 1, c) - at(i - r, c);
    }
  };
  // Away from the ends no index is clamped: the same sums, read directly.
  const int64_t a = std::min(r, last + 1), b = std::max(a, last - r);
  // With width 10 and r = 3, a is 3 and b is 6: positions 3 to 5 read indices 0 to 9 directly. In
  // a row too narrow for that, b equals a and the middle loop does nothing.
  for (int64_t i = 0; i < a; ++i) step(i);
  for (int64_t i = a; i < b; ++i) {
    const float* add = &row[size_t(i + r + 1) * kChannels];
    const float* sub = &row[size_t(i - r) * kChannels];
    for (size_t c = 0; c < kChannels; ++c) {
      out[size_t(i) * kChannels + c] = float(sum[c] * inv);
      sum[c] += double(add[c]) - double(sub[c]);
    }
  }
  for (int64_t i = b; i <= last; ++i) step(i);
}

// Box mean of kChannels interleaved maps into `out`, through `across`;
// `parallel` splits the horizontal pass over rows.
template <size_t kChannels = 1>
void box_into(std::span<const float> map, size_t width, size_t height, uint32_t radius,
              bool parallel, std::vector<float>& across, std::vector<float>& out) {
  const float inv = 1.0f / float(2 * radius + 1);
  const size_t stride = width * kChannels;
  // Both buffers are resized here, so callers can reuse them between calls. Neither may be the map
  // itself, which is still being read.
  across.resize(stride * height);
  out.resize(stride * height);
  auto pass = [&](size_t y) {
    box_row<kChannels>(&map[y * stride], &across[y * stride], width, radius, inv);
  };
  if (parallel)
    tbb::parallel_for(size_t(0), height, pass);
  else
    for (size_t y = 0; y < height; ++y) pass(y);
  // Passing the stride as the width makes every channel a column of its own, so this pass needs no
  // channel count.
  box_columns(across, out, stride, height, radius, inv);
}

std::vector<float> box(std::span<const float> map, size_t width, size_t height, uint32_t radius,
                       bool parallel) {
  std::vector<float> across, out;
  box_into(map, width, height, radius, parallel, across, out);
  return out;
}

// For each fine position, the two coarse neighbours and the weight f of the second.
struct Grid {
  std::vector<uint32_t> i0, i1;
  std::vector<float> f;
};

// Aligns pixel centres. For n = 4 and m = 2, position 1 falls at 0.25: neighbours 0 and 1, f =
// 0.25. Position 3 is clamped to 1.0 and gives the same neighbours with f = 1. With m = 1 both are
// 0 and f is 0; m must not be 0, as m - 1 would wrap.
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

// Averages whole source pixels, without fractional weights. The spans join without gaps when
// shrinking: 10 columns to 4 give 0-2, 2-5, 5-7 and 7-10, ends excluded.
std::vector<float> shrink(std::span<const float> rgb, uint32_t width, uint32_t height,
                          uint32_t new_width, uint32_t new_height) {
  std::vector<float> out(size_t(new_width) * new_height * 3, 0.0f);
  auto span_of = [](uint32_t i, uint32_t n, uint32_t m) {
    // The product is taken in 64 bits since it can pass 32. The next line keeps at least one pixel
    // in a span, so the division below is not by zero, even when the target is larger than the
    // source.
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
      // Spans differ in length, so the count is worked out per output pixel.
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
  std::vector<float> out = big_zeroed(size_t(width) * height * 3);
  // Rows arrive from several threads, but each call copies into its own part of out, so no lock is
  // needed.
  restore_detail_rows(full, width, height, reduced_input, reduced_result, reduced_width,
                      reduced_height, settings, [&](uint32_t y, const float* values) {
                        std::copy_n(values, size_t(width) * 3, &out[size_t(y) * width * 3]);
                      });
  return out;
}

// A guided filter over what the reduced result lacks: the result is enlarged, its difference from
// the full picture is smoothed where it looks like removed noise and kept where it is stronger,
// then added back. The callback gets every row once, from several threads and in no fixed order,
// and must use the values before it returns because the line buffer is reused. No size may be
// zero.
void restore_detail_rows(std::span<const float> full, uint32_t width, uint32_t height,
                         std::span<const float> reduced_input,
                         std::span<const float> reduced_result, uint32_t reduced_width,
                         uint32_t reduced_height, const DetailSettings& settings,
                         const std::function<void(uint32_t, const float*)>& row) {
  const uint32_t rw = reduced_width, rh = reduced_height;
  // Full pixels per reduced pixel: 4000 x 3000 against 2000 x 1500 gives 4.
  const float area = (float(width) / float(rw)) * (float(height) / float(rh));

  std::vector<float> removed(size_t(rw) * rh, 0.0f);
  // The shortest of the buffers sets the count; pixels beyond it keep a removed value of 0.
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
  // A mean over 7 x 7 turns single squared differences into a local estimate of how much was
  // removed.
  removed = box(removed, rw, rh, 3, true);

  const Grid gx = grid(width, rw), gy = grid(height, rh);
  const uint32_t r = settings.radius;
  // Rounded up, so 130 rows make three bands, the last with two rows.
  const uint32_t bands = (height + 63) / 64;
  // Each thread keeps its band buffers from one band to the next; every
  // value is written before it is read. The three channels' maps go through
  // the box passes side by side, and the guide with its square.
  struct Band {
    std::vector<float> base, res, guide, eps, scratch, gi, mean_gi, ip, mean_p, mean_ip, a, b,
        mean_a, mean_b, line;
  };
  tbb::enumerable_thread_specific<Band> buffers;
  tbb::parallel_for(uint32_t(0), bands, [&](uint32_t band) {
    const uint32_t s = band * 64, e = std::min(s + 64, height);
    // Two box passes follow each other, each reaching r rows, so a band needs 2r extra rows on
    // both sides or seams would show. With r = 8, the band of rows 64 to 127 works on 48 to 143.
    // The comparison keeps the unsigned subtraction from wrapping.
    const uint32_t ws = s > 2 * r ? s - 2 * r : 0, we = std::min(e + 2 * r, height);
    const size_t rows = we - ws, n = rows * width;
    Band& k = buffers.local();
    std::vector<float>&base = k.base, &res = k.res, &guide = k.guide, &eps = k.eps;
    base.resize(n * 3), res.resize(n * 3), guide.resize(n), eps.resize(n);
    for (uint32_t y = ws; y < we; ++y) {
      const float fy = gy.f[y];
      const uint32_t y0 = gy.i0[y], y1 = gy.i1[y];
      for (uint32_t x = 0; x < width; ++x) {
        const size_t i = size_t(y - ws) * width + x;
        const float* f = &full[(size_t(y) * width + x) * 3];
        const float fx = gx.f[x];
        const uint32_t x0 = gx.i0[x], x1 = gx.i1[x];
        const float w00 = (1 - fy) * (1 - fx), w01 = (1 - fy) * fx, w10 = fy * (1 - fx),
                    w11 = fy * fx;
        auto bilinear = [&](std::span<const float> p, size_t channels, size_t c) {
          auto at = [&](uint32_t yy, uint32_t xx) {
            return p[(size_t(yy) * rw + xx) * channels + c];
          };
          return w00 * at(y0, x0) + w01 * at(y0, x1) + w10 * at(y1, x0) + w11 * at(y1, x1);
        };
        for (int c = 0; c < 3; ++c) {
          base[i * 3 + c] = bilinear(reduced_result, 3, c);
          res[i * 3 + c] = f[c] - base[i * 3 + c];
        }
        // The guide is the brightness of the difference, not of the picture, so all three channels
        // follow one common structure.
        guide[i] = 0.3f * res[i * 3] + 0.59f * res[i * 3 + 1] + 0.11f * res[i * 3 + 2];
        // Averaging pixels lowers the variance of independent noise by their number, so the
        // estimate from the reduced size is scaled back up by area.
        const float nv = area * bilinear(removed, 1, 0);
        // The smoothing strength grows with the noise, by a factor held between low and high; low
        // must not exceed high. The small constant keeps the divisor below above zero where
        // nothing was removed and the guide is flat.
        eps[i] =
            nv * std::clamp(settings.gain * std::sqrt(nv), settings.low, settings.high) * 0.45f +
            0.000001f;
      }
    }
    std::vector<float>&gi = k.gi, &ip = k.ip, &a = k.a, &b = k.b;
    gi.resize(n * 2), ip.resize(n * 3), a.resize(n * 3), b.resize(n * 3);
    for (size_t i = 0; i < n; ++i) {
      gi[i * 2] = guide[i];
      gi[i * 2 + 1] = guide[i] * guide[i];
      for (int c = 0; c < 3; ++c) ip[i * 3 + c] = guide[i] * res[i * 3 + c];
    }
    // Not parallel inside, as the bands already run side by side. One scratch buffer serves the
    // five calls in turn.
    box_into<2>(gi, width, rows, r, false, k.scratch, k.mean_gi);
    box_into<3>(res, width, rows, r, false, k.scratch, k.mean_p);
    box_into<3>(ip, width, rows, r, false, k.scratch, k.mean_ip);
    const std::vector<float>&mean_gi = k.mean_gi, &mean_p = k.mean_p, &mean_ip = k.mean_ip;
    for (size_t i = 0; i < n; ++i) {
      const float mean_i = mean_gi[i * 2], mean_ii = mean_gi[i * 2 + 1];
      for (int c = 0; c < 3; ++c) {
        const size_t j = i * 3 + c;
        // Covariance over variance plus eps. With covariance 0.009, variance 0.01 and eps 0.001, a
        // is about 0.82 and most of the detail stays; where eps dominates, a nears 0 and b becomes
        // the plain local mean.
        a[j] = (mean_ip[j] - mean_i * mean_p[j]) / (mean_ii - mean_i * mean_i + eps[i]);
        b[j] = mean_p[j] - a[j] * mean_i;
      }
    }
    // Each pixel lies in many windows with their own a and b; averaging these avoids jumps between
    // neighbours.
    box_into<3>(a, width, rows, r, false, k.scratch, k.mean_a);
    box_into<3>(b, width, rows, r, false, k.scratch, k.mean_b);
    const std::vector<float>&mean_a = k.mean_a, &mean_b = k.mean_b;
    std::vector<float>& line = k.line;
    line.resize(size_t(width) * 3);
    // Only the band's own rows go out; the extra rows served the means and belong to the
    // neighbouring bands.
    for (uint32_t y = s; y < e; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const size_t i = size_t(y - ws) * width + x;
        for (int c = 0; c < 3; ++c)
          line[size_t(x) * 3 + c] =
              base[i * 3 + c] + mean_a[i * 3 + c] * guide[i] + mean_b[i * 3 + c];
      }
      row(y, line.data());
    }
  });
}

}  // namespace quenlory::ai::half
