// Resampling, blurs, the guided filter and the map refinements, as pure
// functions on float pictures (row-major, channels side by side).
#include "ai/refine.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "ai/big_buffer.h"
#include "ai/display_bytes.h"
#include "codecs/linear_image.h"

namespace quenlory::ai {

namespace {

template <typename F>
void for_rows(size_t rows, F&& fn) {
  tbb::parallel_for(tbb::blocked_range<size_t>(0, rows), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t y = r.begin(); y < r.end(); ++y) fn(y);
  });
}

}  // namespace

Guide Guide::from_image(const LinearImage& picture) {
  if (std::max(picture.width, picture.height) <= 2048)
    return {display::unit_rgb(picture), picture.width, picture.height};
  LinearImage small = picture.resize_max_edge(2048);
  return {display::unit_rgb(small), small.width, small.height};
}

namespace refine {

float smoothstep(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

uint8_t to_byte(float v) {
  float c = std::clamp(v, 0.0f, 1.0f);
  if (std::isnan(v)) c = 0.0f;
  return uint8_t(std::min(int(c * 255.0f + 0.5f), 255));
}

Weights resize_weights(size_t n, size_t m) {
  Weights out(m);
  const float scale = float(n) / float(m);
  for (size_t j = 0; j < m; ++j) {
    if (scale > 1.0f) {
      float a = float(j) * scale, b = float(j + 1) * scale;
      size_t hi = std::min<size_t>(size_t(std::ceil(b)), n);
      float sum = 0.0f;
      for (size_t k = size_t(std::floor(a)); k < hi; ++k) {
        float w = std::max(std::min(b, float(k + 1)) - std::max(a, float(k)), 0.0f);
        out[j].push_back({k, w});
        sum += w;
      }
      for (Tap& t : out[j]) t.weight /= std::max(sum, 1e-9f);
    } else {
      float x = std::clamp((float(j) + 0.5f) * scale - 0.5f, 0.0f, float(n - 1));
      size_t k = size_t(std::floor(x));
      float f = x - float(k);
      out[j] = {{k, 1.0f - f}, {std::min(k + 1, n - 1), f}};
    }
  }
  return out;
}

std::vector<float> resize(std::span<const float> src, size_t width, size_t height, size_t channels,
                          size_t new_width, size_t new_height) {
  if (new_width == width && new_height == height) return {src.begin(), src.end()};
  const Weights wx = resize_weights(width, new_width);
  const Weights wy = resize_weights(height, new_height);
  std::vector<float> mid(new_width * height * channels);
  for_rows(height, [&](size_t y) {
    const float* row = &src[y * width * channels];
    float* out = &mid[y * new_width * channels];
    for (size_t j = 0; j < new_width; ++j)
      for (size_t c = 0; c < channels; ++c) {
        float s = 0.0f;
        for (const Tap& t : wx[j]) s += t.weight * row[t.index * channels + c];
        out[j * channels + c] = s;
      }
  });
  std::vector<float> dst(new_width * new_height * channels);
  const size_t stride = new_width * channels;
  for_rows(new_height, [&](size_t y) {
    float* out = &dst[y * stride];
    for (const Tap& t : wy[y]) {
      const float* in = &mid[t.index * stride];
      for (size_t i = 0; i < stride; ++i) out[i] += t.weight * in[i];
    }
  });
  return dst;
}

namespace {

// One box pass into caller-owned buffers of the source's size: rows into
// `mid`, then columns into `dst`.
void box_into(std::span<const float> src, std::vector<float>& mid, std::vector<float>& dst,
              size_t width, size_t height, size_t channels, size_t r) {
  for_rows(height, [&](size_t y) {
    const float* row = &src[y * width * channels];
    float* out = &mid[y * width * channels];
    for (size_t c = 0; c < channels; ++c) {
      double sum = 0.0;
      for (size_t x = 0; x < std::min(width, r); ++x) sum += row[x * channels + c];
      for (size_t x = 0; x < width; ++x) {
        if (x + r < width) sum += row[(x + r) * channels + c];
        if (x > r) sum -= row[(x - r - 1) * channels + c];
        size_t lo = x > r ? x - r : 0, hi = std::min(x + r, width - 1);
        out[x * channels + c] = float(sum / double(hi - lo + 1));
      }
    }
  });
  const size_t stride = width * channels;
  // Narrow column blocks, so that a 2000-wide map still splits into enough
  // tasks for every core; each column is summed in the same order.
  const size_t block = 64;
  tbb::parallel_for(size_t(0), (stride + block - 1) / block, [&](size_t b) {
    const size_t c0 = b * block, c1 = std::min(stride, c0 + block);
    std::vector<double> sum(c1 - c0, 0.0);
    for (size_t y = 0; y < std::min(height, r); ++y)
      for (size_t i = c0; i < c1; ++i) sum[i - c0] += mid[y * stride + i];
    for (size_t y = 0; y < height; ++y) {
      if (y + r < height)
        for (size_t i = c0; i < c1; ++i) sum[i - c0] += mid[(y + r) * stride + i];
      if (y > r)
        for (size_t i = c0; i < c1; ++i) sum[i - c0] -= mid[(y - r - 1) * stride + i];
      size_t lo = y > r ? y - r : 0, hi = std::min(y + r, height - 1);
      double inv = 1.0 / double(hi - lo + 1);
      for (size_t i = c0; i < c1; ++i) dst[y * stride + i] = float(sum[i - c0] * inv);
    }
  });
}

}  // namespace

std::vector<float> box_blur(std::span<const float> src, size_t width, size_t height,
                            size_t channels, size_t r) {
  if (r == 0) return {src.begin(), src.end()};
  std::vector<float> mid = big_zeroed(src.size()), dst = big_zeroed(src.size());
  box_into(src, mid, dst, width, height, channels, r);
  return dst;
}

size_t blur_radius(float sigma) {
  if (sigma < 0.3f) return 0;
  return std::max<size_t>(
      size_t(std::round((std::sqrt(4.0f * sigma * sigma + 1.0f) - 1.0f) / 2.0f)), 1);
}

std::vector<float> blur(std::span<const float> src, size_t width, size_t height, size_t channels,
                        float sigma) {
  const size_t r = blur_radius(sigma);
  if (r == 0) return {src.begin(), src.end()};
  // Three passes over two buffers besides the result.
  std::vector<float> mid = big_zeroed(src.size()), a = big_zeroed(src.size()),
                     b = big_zeroed(src.size());
  box_into(src, mid, a, width, height, channels, r);
  box_into(a, mid, b, width, height, channels, r);
  box_into(b, mid, a, width, height, channels, r);
  return a;
}

std::vector<float> guided(const Guide& guide, std::span<const float> map, size_t max_step,
                          float radius, float epsilon) {
  const size_t W = guide.width, H = guide.height;
  size_t s = std::clamp<size_t>(size_t(std::max(std::floor(radius / 2.0f), 0.0f)), 1,
                                std::max<size_t>(max_step, 1));
  const size_t w = std::max<size_t>(size_t(std::round(float(W) / float(s))), 1);
  const size_t h = std::max<size_t>(size_t(std::round(float(H) / float(s))), 1);
  const size_t r = std::max<size_t>(size_t(std::round(radius / float(s))), 1);
  std::vector<float> g = resize(guide.rgb, W, H, 3, w, h);
  std::vector<float> p = resize(map, W, H, 1, w, h);
  const size_t n = w * h;
  std::vector<float> stats(n * 13);
  for_rows(h, [&](size_t y) {
    for (size_t x = 0; x < w; ++x) {
      size_t i = y * w + x;
      float R = g[i * 3], G = g[i * 3 + 1], B = g[i * 3 + 2], P = p[i];
      float* o = &stats[i * 13];
      o[0] = R, o[1] = G, o[2] = B, o[3] = P, o[4] = R * P, o[5] = G * P, o[6] = B * P;
      o[7] = R * R, o[8] = R * G, o[9] = R * B, o[10] = G * G, o[11] = G * B, o[12] = B * B;
    }
  });
  stats = box_blur(stats, w, h, 13, r);
  std::vector<float> coef(n * 4);
  for_rows(h, [&](size_t y) {
    for (size_t x = 0; x < w; ++x) {
      size_t i = y * w + x;
      const float* m = &stats[i * 13];
      float mr = m[0], mg = m[1], mb = m[2], mp = m[3];
      float srr = m[7] - mr * mr + epsilon, srg = m[8] - mr * mg, srb = m[9] - mr * mb;
      float sgg = m[10] - mg * mg + epsilon, sgb = m[11] - mg * mb, sbb = m[12] - mb * mb + epsilon;
      float cr = m[4] - mr * mp, cg = m[5] - mg * mp, cb = m[6] - mb * mp;
      // Cramer's rule on the symmetric 3 x 3 system.
      float c00 = sgg * sbb - sgb * sgb, c01 = srb * sgb - srg * sbb, c02 = srg * sgb - srb * sgg;
      float det = srr * c00 + srg * c01 + srb * c02;
      float ar = 0, ag = 0, ab = 0;
      if (det != 0.0f && std::isfinite(det)) {
        float c11 = srr * sbb - srb * srb, c12 = srb * srg - srr * sgb, c22 = srr * sgg - srg * srg;
        ar = (c00 * cr + c01 * cg + c02 * cb) / det;
        ag = (c01 * cr + c11 * cg + c12 * cb) / det;
        ab = (c02 * cr + c12 * cg + c22 * cb) / det;
      }
      float* o = &coef[i * 4];
      o[0] = ar, o[1] = ag, o[2] = ab, o[3] = mp - ar * mr - ag * mg - ab * mb;
    }
  });
  coef = box_blur(coef, w, h, 4, r);
  coef = resize(coef, w, h, 4, W, H);
  std::vector<float> out(W * H);
  for_rows(H, [&](size_t y) {
    for (size_t x = 0; x < W; ++x) {
      size_t i = y * W + x;
      const float* c = &coef[i * 4];
      const float* q = &guide.rgb[i * 3];
      out[i] = std::clamp(c[0] * q[0] + c[1] * q[1] + c[2] * q[2] + c[3], 0.0f, 1.0f);
    }
  });
  return out;
}

std::vector<float> refine(const Guide& guide, std::span<const float> coarse, size_t width,
                          size_t height) {
  std::vector<float> m = resize(coarse, width, height, 1, guide.width, guide.height);
  for (float& v : m) v = std::clamp(v, 0.0f, 1.0f);
  const float L = float(std::max(guide.width, guide.height));
  m = guided(guide, m, 4, std::round(L / 38.0f), 0.0004f);
  for (float& v : m) v = smoothstep(0.18f, 0.72f, v);
  m = guided(guide, m, 2, std::max(std::round(L / 200.0f), 2.0f), 0.00002f);
  for (float& v : m) v = smoothstep(0.08f, 0.92f, v);
  return m;
}

void through_branches(const Guide& guide, std::vector<float>& m, const std::vector<float>* gate) {
  const size_t W = guide.width, H = guide.height, n = W * H;
  if (n == 0) return;
  std::vector<float> k4(n * 4);
  double ksum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    float k = m[i] * m[i] * m[i];
    for (size_t c = 0; c < 3; ++c) k4[i * 4 + c] = k * guide.rgb[i * 3 + c];
    k4[i * 4 + 3] = k;
    ksum += k;
  }
  if (ksum / double(n) < 0.004) return;
  const float L = float(std::max(W, H));
  std::vector<float> A = blur(k4, W, H, 4, L / 22.0f);
  std::vector<float> N = blur(guide.rgb, W, H, 3, L / 260.0f);
  std::vector<float> F = blur(guide.rgb, W, H, 3, L / 60.0f);
  for_rows(H, [&](size_t y) {
    for (size_t x = 0; x < W; ++x) {
      size_t i = y * W + x;
      float a4 = A[i * 4 + 3];
      if (a4 < 0.004f) continue;
      float cr = A[i * 4] / a4, cg = A[i * 4 + 1] / a4, cb = A[i * 4 + 2] / a4;
      float R = guide.rgb[i * 3], G = guide.rgb[i * 3 + 1], B = guide.rgb[i * 3 + 2];
      float darker = smoothstep(0.1f, 0.24f, (cr + cg + cb - R - G - B) / 3.0f);
      float fg = F[i * 3 + 1], ng = N[i * 3 + 1];
      float thin = smoothstep(0.04f, 0.12f, std::max({fg - ng, 0.0f, fg - G}));
      float dist = std::sqrt((R - cr) * (R - cr) + (G - cg) * (G - cg) + (B - cb) * (B - cb));
      float near = 1.0f - smoothstep(0.06f, 0.17f, dist);
      float support = smoothstep(0.01f, 0.12f, a4);
      float gt = gate ? smoothstep(0.5f, 0.75f, (*gate)[i]) : 1.0f;
      m[i] = std::max((1.0f - darker * thin) * m[i], support * near * gt);
    }
  });
}

std::vector<float> planar_imagenet(std::span<const float> rgb, size_t width, size_t height,
                                   size_t size) {
  static const float kMean[3] = {0.485f, 0.456f, 0.406f};
  static const float kStd[3] = {0.229f, 0.224f, 0.225f};
  std::vector<float> sq = resize(rgb, width, height, 3, size, size);
  const size_t n = size * size;
  std::vector<float> out(3 * n);
  for (size_t i = 0; i < n; ++i)
    for (size_t c = 0; c < 3; ++c) out[c * n + i] = (sq[i * 3 + c] - kMean[c]) / kStd[c];
  return out;
}

GrayMap to_gray(std::span<const float> map, uint32_t width, uint32_t height) {
  GrayMap g;
  g.width = width;
  g.height = height;
  g.data.resize(map.size());
  for (size_t i = 0; i < map.size(); ++i) g.data[i] = to_byte(map[i]);
  return g;
}

}  // namespace refine
}  // namespace quenlory::ai
