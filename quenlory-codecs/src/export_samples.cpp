// Float-to-integer sample converters, the Lanczos-3 resize and the screen
// sharpening of the export writer.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

#include "codecs/export.h"

namespace quenlory::exporter {

namespace {
// Takes the first `channels` values of each RGBA pixel, so 3 drops the alpha and more than 4 would
// read into the next pixel. A trailing partial pixel is ignored: 10 floats give 2 pixels. `to`
// runs on several threads at once and must not change shared state; the tasks write separate
// elements of `out`, which needs no lock.
template <typename T, typename F>
std::vector<T> convert(std::span<const float> rgba, int channels, F&& to) {
  const size_t n = rgba.size() / 4;
  std::vector<T> out(n * channels);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 16384), [&](const auto& r) {
    for (size_t i = r.begin(); i < r.end(); ++i)
      for (int c = 0; c < channels; ++c) out[i * channels + c] = to(rgba[i * 4 + c]);
  });
  return out;
}
}  // namespace

std::vector<uint8_t> to_u8_samples(std::span<const float> rgba, int channels) {
  return convert<uint8_t>(rgba, channels, sample_u8);
}

std::vector<uint16_t> to_u16_samples(std::span<const float> rgba, int channels) {
  return convert<uint16_t>(rgba, channels, sample_u16);
}

std::vector<uint8_t> to_rgb_f32_bytes(std::span<const float> rgba) {
  // The floats are copied byte for byte, so the result is little-endian only because the machine
  // is.
  static_assert(std::endian::native == std::endian::little);
  const size_t n = rgba.size() / 4;
  std::vector<uint8_t> out(n * 12);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 16384), [&](const auto& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) std::memcpy(&out[i * 12], &rgba[i * 4], 12);
  });
  return out;
}

// True as soon as one alpha lies strictly under `below`. An empty picture and NaN alphas give
// false.
bool has_transparency(std::span<const float> rgba, float below) {
  std::atomic<bool> found{false};
  tbb::parallel_for(tbb::blocked_range<size_t>(0, rgba.size() / 4, 65536), [&](const auto& r) {
    // Chunks that start after a hit return at once. Relaxed order is enough, since the flag only
    // goes from false to true and parallel_for waits for its tasks before the final load.
    if (found.load(std::memory_order_relaxed)) return;
    for (size_t i = r.begin(); i < r.end(); ++i)
      if (rgba[i * 4 + 3] < below) {
        found = true;
        return;
      }
  });
  return found;
}

namespace {

// Weights of one output coordinate of a 1-D Lanczos-3 resample.
struct Taps {
  // Source index that w[0] applies to; w[k] belongs to first + k.
  int first = 0;
  std::vector<float> w;
};

// sinc(x) times sinc(x / 3), zero from 3 outwards. The test near zero avoids dividing 0 by 0.
double lanczos3(double x) {
  x = std::abs(x);
  if (x < 1e-9) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// One set of weights per output coordinate. For 8 samples to 4, scale and stretch are 2 and
// support is 6; output 0 has its centre at 0.5, so its window of -6 to 7 is cut to 0 to 7.
std::vector<Taps> taps_for(uint32_t in, uint32_t out) {
  const double scale = double(in) / out;
  const double stretch = std::max(scale, 1.0);  // widen the kernel when shrinking
  const double support = 3.0 * stretch;
  std::vector<Taps> taps(out);
  for (uint32_t i = 0; i < out; ++i) {
    // The half-sample shifts line up pixel centres, not left edges; without them the picture would
    // move sideways on a resize.
    const double centre = (i + 0.5) * scale - 0.5;
    const int lo = std::max(0, int(std::floor(centre - support)));
    const int hi = std::min(int(in) - 1, int(std::ceil(centre + support)));
    Taps& t = taps[i];
    t.first = lo;
    double sum = 0;
    std::vector<double> w;
    for (int k = lo; k <= hi; ++k) {
      w.push_back(lanczos3((k - centre) / stretch));
      sum += w.back();
    }
    // Dividing by the sum makes the weights add up to 1, so flat areas keep their value even where
    // the window was cut at the border.
    for (double v : w) t.w.push_back(float(sum != 0 ? v / sum : 0));
  }
  return taps;
}

}  // namespace

// Resizes the rows first into `mid` (width by nh), then the columns. `rgba` must hold width *
// height * 4 floats.
std::vector<float> resize_lanczos3(std::span<const float> rgba, uint32_t width, uint32_t height,
                                   uint32_t nw, uint32_t nh) {
  const auto vt = taps_for(height, nh);
  const auto ht = taps_for(width, nw);
  std::vector<float> mid(size_t(width) * nh * 4);
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, nh), [&](const auto& r) {
    for (uint32_t y = r.begin(); y < r.end(); ++y) {
      float* dst = &mid[size_t(y) * width * 4];
      const Taps& t = vt[y];
      for (size_t k = 0; k < t.w.size(); ++k) {
        const float* src = &rgba[size_t(t.first + k) * width * 4];
        const float w = t.w[k];
        // Adds whole source rows into the zero-filled row, which reads memory in order.
        for (size_t x = 0; x < size_t(width) * 4; ++x) dst[x] += w * src[x];
      }
    }
  });
  std::vector<float> out(size_t(nw) * nh * 4);
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, nh), [&](const auto& r) {
    for (uint32_t y = r.begin(); y < r.end(); ++y) {
      const float* src = &mid[size_t(y) * width * 4];
      float* dst = &out[size_t(y) * nw * 4];
      for (uint32_t x = 0; x < nw; ++x) {
        const Taps& t = ht[x];
        float acc[4] = {0, 0, 0, 0};
        for (size_t k = 0; k < t.w.size(); ++k)
          for (int c = 0; c < 4; ++c) acc[c] += t.w[k] * src[(t.first + k) * 4 + c];
        // The kernel's negative lobes can overshoot near edges. Clamping waits until both passes
        // are done, and it also cuts any input above 1.
        for (int c = 0; c < 4; ++c) dst[x * 4 + c] = std::clamp(acc[c], 0.0f, 1.0f);
      }
    }
  });
  return out;
}

// Unsharp mask: a 3x3 blur done as two 1-D passes, then half of the difference from the blur is
// added back. A value of 0.6 over a blur of 0.5 becomes 0.65. The weights add up to 1, so flat
// areas stay as they are.
std::vector<float> sharpen_screen(uint32_t width, uint32_t height, std::span<const float> rgba) {
  constexpr float k0 = 0.23899426f, k1 = 0.52201146f;
  const size_t row = size_t(width) * 4;
  std::vector<float> blur_v(size_t(height) * row);
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, height), [&](const auto& r) {
    for (uint32_t y = r.begin(); y < r.end(); ++y) {
      // Border rows stand in for their missing neighbours; the test also keeps the unsigned y - 1
      // from wrapping.
      const float* up = &rgba[size_t(y > 0 ? y - 1 : 0) * row];
      const float* mid = &rgba[size_t(y) * row];
      const float* dn = &rgba[size_t(y + 1 < height ? y + 1 : y) * row];
      float* dst = &blur_v[size_t(y) * row];
      for (size_t x = 0; x < row; ++x) dst[x] = k0 * up[x] + k1 * mid[x] + k0 * dn[x];
    }
  });
  std::vector<float> out(size_t(height) * row);
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, height), [&](const auto& r) {
    for (uint32_t y = r.begin(); y < r.end(); ++y) {
      const float* b = &blur_v[size_t(y) * row];
      const float* src = &rgba[size_t(y) * row];
      float* dst = &out[size_t(y) * row];
      for (uint32_t x = 0; x < width; ++x) {
        const size_t l = (x > 0 ? x - 1 : 0) * 4, m = size_t(x) * 4,
                     rr = (x + 1 < width ? x + 1 : x) * 4;
        for (int c = 0; c < 3; ++c) {
          const float blurred = k0 * b[l + c] + k1 * b[m + c] + k0 * b[rr + c];
          const float v = src[m + c];
          dst[m + c] = std::clamp(v + 0.5f * (v - blurred), 0.0f, 1.0f);
        }
        dst[m + 3] = src[m + 3];
      }
    }
  });
  return out;
}

}  // namespace quenlory::exporter
