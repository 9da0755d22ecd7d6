// Resampling, blurs, the guided filter and the map refinements, as pure
// functions on float pictures (row-major, channels side by side).
#include "ai/refine.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "ai/display_bytes.h"
#include "codecs/big_buffer.h"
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

namespace {

// One row to the new width, kChannels values a pixel (`channels` when 0).
template <size_t kChannels>
void resize_row(const float* row, float* out, const Weights& wx, size_t channels) {
  const size_t nc = kChannels ? kChannels : channels;
  for (size_t j = 0; j < wx.size(); ++j)
    for (size_t c = 0; c < nc; ++c) {
      float s = 0.0f;
      for (const Tap& t : wx[j]) s += t.weight * row[t.index * nc + c];
      out[j * nc + c] = s;
    }
}

// One row of resize's second pass: the rows of `mid` (`stride` values
// each) at the row's taps, summed in tap order.
void column_taps(const float* mid, size_t stride, const std::vector<Tap>& taps, float* out) {
  std::fill_n(out, stride, 0.0f);
  for (const Tap& t : taps) {
    const float* in = &mid[t.index * stride];
    for (size_t i = 0; i < stride; ++i) out[i] += t.weight * in[i];
  }
}

// resize's first pass: every row to the new width.
std::vector<float> resize_rows(std::span<const float> src, size_t width, size_t height,
                               size_t channels, size_t new_width) {
  const Weights wx = resize_weights(width, new_width);
  std::vector<float> mid(new_width * height * channels);
  for_rows(height, [&](size_t y) {
    const float* row = &src[y * width * channels];
    float* out = &mid[y * new_width * channels];
    if (channels == 1)
      resize_row<1>(row, out, wx, channels);
    else if (channels == 3)
      resize_row<3>(row, out, wx, channels);
    else if (channels == 4)
      resize_row<4>(row, out, wx, channels);
    else
      resize_row<0>(row, out, wx, channels);
  });
  return mid;
}

}  // namespace

std::vector<float> resize(std::span<const float> src, size_t width, size_t height, size_t channels,
                          size_t new_width, size_t new_height) {
  if (new_width == width && new_height == height) return {src.begin(), src.end()};
  const std::vector<float> mid = resize_rows(src, width, height, channels, new_width);
  const Weights wy = resize_weights(height, new_height);
  std::vector<float> dst(new_width * new_height * channels);
  const size_t stride = new_width * channels;
  for_rows(new_height, [&](size_t y) { column_taps(mid.data(), stride, wy[y], &dst[y * stride]); });
  return dst;
}

namespace {

// resize of a one-channel width x height map to new_width x new_height,
// its rows made one at a time by row(y, values) and never kept whole.
template <typename Row>
std::vector<float> resize_made_rows(size_t width, size_t height, size_t new_width,
                                    size_t new_height, Row&& row) {
  std::vector<float> out;
  if (new_width == width && new_height == height) {
    out.resize(width * height);
    for_rows(height, [&](size_t y) { row(y, &out[y * width]); });
    return out;
  }
  const Weights wx = resize_weights(width, new_width);
  std::vector<float> mid(new_width * height);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, height), [&](const auto& rows) {
    std::vector<float> values(width);
    for (size_t y = rows.begin(); y < rows.end(); ++y) {
      row(y, values.data());
      resize_row<1>(values.data(), &mid[y * new_width], wx, 1);
    }
  });
  const Weights wy = resize_weights(height, new_height);
  out.resize(new_width * new_height);
  for_rows(new_height,
           [&](size_t y) { column_taps(mid.data(), new_width, wy[y], &out[y * new_width]); });
  return out;
}

}  // namespace

namespace {

// The row pass of `rows` rows of `channels` values a pixel (kRows and
// kChannels when not 0), side by side: each value is summed in the same
// order as one row and channel at a time would.
template <size_t kRows, size_t kChannels>
void box_row_group(const float* in, float* out, size_t stride, size_t width, size_t rows,
                   size_t channels, size_t r, double* sums) {
  const size_t nr = kRows ? kRows : rows, nc = kChannels ? kChannels : channels;
  double fixed[kRows * kChannels ? kRows * kChannels : 1];
  double* sum = kRows * kChannels ? fixed : sums;
  for (size_t k = 0; k < nr; ++k)
    for (size_t c = 0; c < nc; ++c) {
      double& s = sum[k * nc + c];
      s = 0.0;
      for (size_t x = 0; x < std::min(width, r); ++x) s += in[k * stride + x * nc + c];
    }
  for (size_t x = 0; x < width; ++x) {
    const size_t lo = x > r ? x - r : 0, hi = std::min(x + r, width - 1);
    const double count = double(hi - lo + 1);
    if (x + r < width)
      for (size_t k = 0; k < nr; ++k)
        for (size_t c = 0; c < nc; ++c) sum[k * nc + c] += in[k * stride + (x + r) * nc + c];
    if (x > r)
      for (size_t k = 0; k < nr; ++k)
        for (size_t c = 0; c < nc; ++c) sum[k * nc + c] -= in[k * stride + (x - r - 1) * nc + c];
    for (size_t k = 0; k < nr; ++k)
      for (size_t c = 0; c < nc; ++c) out[k * stride + x * nc + c] = float(sum[k * nc + c] / count);
  }
}

// One row pass from `src` into `dst`, which may be the same buffer.
void box_rows(const float* src, float* dst, size_t width, size_t height, size_t channels,
              size_t r) {
  const size_t stride = width * channels;
  // One channel: four rows at a time, for more sums in flight.
  const size_t group = channels == 1 ? 4 : 1;
  tbb::parallel_for(
      tbb::blocked_range<size_t>(0, (height + group - 1) / group),
      [&](const tbb::blocked_range<size_t>& g) {
        // In place, the values behind the window are already written: the
        // rows are read from a copy.
        std::vector<float> copy(src == dst ? group * stride : 0);
        std::vector<double> sums;
        for (size_t y = g.begin() * group; y < std::min(g.end() * group, height); y += group) {
          const size_t rows = std::min(group, height - y);
          const float* in = &src[y * stride];
          if (src == dst) {
            std::copy(in, in + rows * stride, copy.begin());
            in = copy.data();
          }
          float* out = &dst[y * stride];
          if (channels == 1 && rows == 4)
            box_row_group<4, 1>(in, out, stride, width, rows, channels, r, nullptr);
          else if (channels == 3)
            box_row_group<1, 3>(in, out, stride, width, rows, channels, r, nullptr);
          else if (channels == 4)
            box_row_group<1, 4>(in, out, stride, width, rows, channels, r, nullptr);
          else if (channels == 9)  // the guided filter's guide statistics
            box_row_group<1, 9>(in, out, stride, width, rows, channels, r, nullptr);
          else {
            sums.resize(rows * channels);
            box_row_group<0, 0>(in, out, stride, width, rows, channels, r, sums.data());
          }
        }
      });
}

// The column pass of `block` values of each row from `column` on, in place:
// the rows leaving the window are kept in a ring of r + 1 rows.
template <size_t kBlock>
void box_column_block(float* data, size_t stride, size_t height, size_t r, size_t column,
                      size_t block, std::vector<float>& ring) {
  const size_t n = kBlock ? kBlock : block;
  const size_t slots = std::min(r + 1, height);
  ring.resize(slots * n);
  double sum[64] = {};
  for (size_t y = 0; y < std::min(height, r); ++y)
    for (size_t i = 0; i < n; ++i) sum[i] += data[y * stride + column + i];
  for (size_t y = 0; y < height; ++y) {
    float* row = &data[y * stride + column];
    if (y + r < height) {
      const float* add = &data[(y + r) * stride + column];
      for (size_t i = 0; i < n; ++i) sum[i] += add[i];
    }
    float* slot = &ring[(y % (r + 1)) * n];
    if (y > r)
      for (size_t i = 0; i < n; ++i) sum[i] -= slot[i];
    const size_t lo = y > r ? y - r : 0, hi = std::min(y + r, height - 1);
    const double inv = 1.0 / double(hi - lo + 1);
    for (size_t i = 0; i < n; ++i) slot[i] = row[i];
    for (size_t i = 0; i < n; ++i) row[i] = float(sum[i] * inv);
  }
}

// The column pass in place, in narrow blocks so that a 2000-wide map still
// splits into enough tasks for every core; each column is summed in the
// same order as a whole column at a time.
void box_columns(float* data, size_t width, size_t height, size_t channels, size_t r) {
  const size_t stride = width * channels;
  constexpr size_t kBlock = 64;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, (stride + kBlock - 1) / kBlock),
                    [&](const tbb::blocked_range<size_t>& b) {
                      std::vector<float> ring;
                      for (size_t k = b.begin(); k < b.end(); ++k) {
                        const size_t c0 = k * kBlock, n = std::min(stride - c0, kBlock);
                        if (n == kBlock)
                          box_column_block<kBlock>(data, stride, height, r, c0, n, ring);
                        else
                          box_column_block<0>(data, stride, height, r, c0, n, ring);
                      }
                    });
}

// One box pass from `src` into `dst` (the same buffer or another).
void box_into(const float* src, float* dst, size_t width, size_t height, size_t channels,
              size_t r) {
  if (width == 0 || height == 0 || channels == 0) return;
  box_rows(src, dst, width, height, channels, r);
  box_columns(dst, width, height, channels, r);
}

}  // namespace

std::vector<float> box_blur(std::span<const float> src, size_t width, size_t height,
                            size_t channels, size_t r) {
  if (r == 0) return {src.begin(), src.end()};
  std::vector<float> dst = big_zeroed(src.size());
  box_into(src.data(), dst.data(), width, height, channels, r);
  return dst;
}

void box_blur_in_place(std::span<float> values, size_t width, size_t height, size_t channels,
                       size_t r) {
  if (r > 0) box_into(values.data(), values.data(), width, height, channels, r);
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
  // Three passes, the last two in place.
  std::vector<float> out = big_zeroed(src.size());
  box_into(src.data(), out.data(), width, height, channels, r);
  box_into(out.data(), out.data(), width, height, channels, r);
  box_into(out.data(), out.data(), width, height, channels, r);
  return out;
}

namespace {

// blur of a picture whose rows are made by row(y, values) as the first box
// pass reads them, so the picture itself is never kept.
template <typename Row>
std::vector<float> blur_made_rows(size_t width, size_t height, size_t channels, float sigma,
                                  Row&& row) {
  const size_t r = blur_radius(sigma), stride = width * channels;
  std::vector<float> out = big_zeroed(stride * height);
  if (out.empty()) return out;
  if (r == 0) {
    for_rows(height, [&](size_t y) { row(y, &out[y * stride]); });
    return out;
  }
  tbb::parallel_for(tbb::blocked_range<size_t>(0, height), [&](const auto& rows) {
    std::vector<float> values(stride);
    std::vector<double> sums(channels);
    for (size_t y = rows.begin(); y < rows.end(); ++y) {
      row(y, values.data());
      if (channels == 4)
        box_row_group<1, 4>(values.data(), &out[y * stride], stride, width, 1, 4, r, nullptr);
      else
        box_row_group<0, 0>(values.data(), &out[y * stride], stride, width, 1, channels, r,
                            sums.data());
    }
  });
  box_columns(out.data(), width, height, channels, r);
  box_into(out.data(), out.data(), width, height, channels, r);
  box_into(out.data(), out.data(), width, height, channels, r);
  return out;
}

}  // namespace

float blur_at(std::span<const float> src, size_t width, size_t height, float sigma, size_t x,
              size_t y) {
  // Each box pass changes values at most r from the crop's edge, so three
  // passes leave a pixel 3r inside it (or nearer the picture's edge) as the
  // whole map's blur gives it.
  const size_t reach = 3 * blur_radius(sigma);
  const size_t c0 = x > reach ? x - reach : 0, c1 = std::min(x + reach, width - 1);
  const size_t r0 = y > reach ? y - reach : 0, r1 = std::min(y + reach, height - 1);
  const size_t cw = c1 - c0 + 1, ch = r1 - r0 + 1;
  std::vector<float> crop(cw * ch);
  for (size_t k = 0; k < ch; ++k) std::copy_n(&src[(r0 + k) * width + c0], cw, &crop[k * cw]);
  return blur(crop, cw, ch, 1, sigma)[(y - r0) * cw + (x - c0)];
}

GuidedGuide guided_guide(const Guide& guide, size_t max_step, float radius) {
  const size_t W = guide.width, H = guide.height;
  size_t s = std::clamp<size_t>(size_t(std::max(std::floor(radius / 2.0f), 0.0f)), 1,
                                std::max<size_t>(max_step, 1));
  GuidedGuide out;
  out.width = std::max<size_t>(size_t(std::round(float(W) / float(s))), 1);
  out.height = std::max<size_t>(size_t(std::round(float(H) / float(s))), 1);
  out.radius = std::max<size_t>(size_t(std::round(radius / float(s))), 1);
  const size_t w = out.width, h = out.height, n = w * h;
  out.rgb = resize(guide.rgb, W, H, 3, w, h);
  const std::vector<float>& g = out.rgb;
  out.means.resize(n * 9);
  for_rows(h, [&](size_t y) {
    for (size_t i = y * w; i < (y + 1) * w; ++i) {
      const float R = g[i * 3], G = g[i * 3 + 1], B = g[i * 3 + 2];
      float* o = &out.means[i * 9];
      o[0] = R, o[1] = G, o[2] = B, o[3] = R * R, o[4] = R * G, o[5] = R * B;
      o[6] = G * G, o[7] = G * B, o[8] = B * B;
    }
  });
  box_into(out.means.data(), out.means.data(), w, h, 9, out.radius);
  return out;
}

std::vector<float> guided(const Guide& guide, std::span<const float> map, size_t max_step,
                          float radius, float epsilon) {
  return guided(guide, guided_guide(guide, max_step, radius), map, epsilon);
}

namespace {

// The guided filter's coefficients (a_r a_g a_b b a pixel) at the reduced
// size, window-averaged, from the map `p` at that size.
std::vector<float> guided_coef(const GuidedGuide& ready, const std::vector<float>& p,
                               float epsilon) {
  const size_t w = ready.width, h = ready.height, r = ready.radius, n = w * h;
  const std::vector<float>& g = ready.rgb;
  // The map's window means apart from the guide's: each channel is blurred
  // on its own, so apart they are the values they would be together.
  std::vector<float> stats(n * 4);
  for_rows(h, [&](size_t y) {
    for (size_t i = y * w; i < (y + 1) * w; ++i) {
      const float R = g[i * 3], G = g[i * 3 + 1], B = g[i * 3 + 2], P = p[i];
      float* o = &stats[i * 4];
      o[0] = P, o[1] = R * P, o[2] = G * P, o[3] = B * P;
    }
  });
  box_into(stats.data(), stats.data(), w, h, 4, r);
  std::vector<float> coef(n * 4);
  for_rows(h, [&](size_t y) {
    for (size_t x = 0; x < w; ++x) {
      size_t i = y * w + x;
      const float* m = &ready.means[i * 9];
      const float* q = &stats[i * 4];
      float mr = m[0], mg = m[1], mb = m[2], mp = q[0];
      float srr = m[3] - mr * mr + epsilon, srg = m[4] - mr * mg, srb = m[5] - mr * mb;
      float sgg = m[6] - mg * mg + epsilon, sgb = m[7] - mg * mb, sbb = m[8] - mb * mb + epsilon;
      float cr = q[1] - mr * mp, cg = q[2] - mg * mp, cb = q[3] - mb * mp;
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
  box_into(coef.data(), coef.data(), w, h, 4, r);
  return coef;
}

// The filter's result row by row: the coefficients are brought to the
// guide's size as each row is made, the columns as resize makes them, each
// value summed over its taps in the same order.
class GuidedRows {
 public:
  GuidedRows(const Guide& guide, const GuidedGuide& ready, std::vector<float> coef)
      : guide_(guide),
        same_(ready.width == guide.width && ready.height == guide.height),
        small_width_(ready.width),
        coef_(std::move(coef)),
        wx_(resize_weights(ready.width, guide.width)),
        wy_(resize_weights(ready.height, guide.height)),
        serial_(++serials_) {}

  // Row y of the result, guide.width values.
  void row(size_t y, float* out) const {
    const size_t W = guide_.width;
    thread_local std::vector<float> scaled;
    const float* c = &coef_[y * W * 4];
    if (!same_) {
      scaled.assign(W * 4, 0.0f);
      for (const Tap& t : wy_[y]) {
        const float* from = widened(t.index);
        for (size_t j = 0; j < W * 4; ++j) scaled[j] += t.weight * from[j];
      }
      c = scaled.data();
    }
    for (size_t x = 0; x < W; ++x) {
      const float* q = &guide_.rgb[(y * W + x) * 3];
      const float* a = &c[x * 4];
      out[x] = std::clamp(a[0] * q[0] + a[1] * q[1] + a[2] * q[2] + a[3], 0.0f, 1.0f);
    }
  }

 private:
  // Row `index` of the coefficients at the guide's width, as resize's first
  // pass makes it; each thread keeps the last few it made, since rows next
  // to each other read the same ones.
  const float* widened(size_t index) const {
    constexpr size_t kSlots = 4;
    struct Kept {
      uint64_t owner = 0;
      std::array<size_t, kSlots> index{};
      size_t next = 0;
      std::vector<float> rows;
    };
    thread_local Kept kept;
    const size_t W4 = guide_.width * 4;
    if (kept.owner != serial_) {
      kept.owner = serial_;
      kept.index.fill(SIZE_MAX);
      kept.rows.resize(kSlots * W4);
    }
    for (size_t k = 0; k < kSlots; ++k)
      if (kept.index[k] == index) return &kept.rows[k * W4];
    const size_t k = kept.next;
    kept.next = (k + 1) % kSlots;
    resize_row<4>(&coef_[index * small_width_ * 4], &kept.rows[k * W4], wx_, 4);
    kept.index[k] = index;
    return &kept.rows[k * W4];
  }

  static inline std::atomic<uint64_t> serials_{0};
  const Guide& guide_;
  bool same_;
  size_t small_width_;
  std::vector<float> coef_;
  Weights wx_, wy_;
  uint64_t serial_;
};

}  // namespace

std::vector<float> guided(const Guide& guide, const GuidedGuide& ready, std::span<const float> map,
                          float epsilon) {
  const size_t W = guide.width, H = guide.height;
  const GuidedRows rows(
      guide, ready, guided_coef(ready, resize(map, W, H, 1, ready.width, ready.height), epsilon));
  std::vector<float> out(W * H);
  for_rows(H, [&](size_t y) { rows.row(y, &out[y * W]); });
  return out;
}

namespace {

// The blur sizes through_branches reads, by the guide's longer side L.
float branches_wide(float L) { return L / 22.0f; }
float branches_near(float L) { return L / 260.0f; }
float branches_far(float L) { return L / 60.0f; }

// The one green plane through_branches reads of the narrow and far blurs.
std::vector<float> green_of(const Guide& guide) {
  const size_t W = guide.width, H = guide.height;
  std::vector<float> green(W * H);
  for_rows(H, [&](size_t y) {
    for (size_t i = y * W; i < (y + 1) * W; ++i) green[i] = guide.rgb[i * 3 + 1];
  });
  return green;
}

}  // namespace

GuideWork guide_work(const Guide& guide, bool branches) {
  const size_t W = guide.width, H = guide.height;
  const float L = float(std::max(W, H));
  GuideWork out;
  tbb::parallel_invoke(
      [&] { out.coarse = guided_guide(guide, 4, std::round(L / 38.0f)); },
      [&] { out.fine = guided_guide(guide, 2, std::max(std::round(L / 200.0f), 2.0f)); },
      [&] {
        if (!branches || W * H == 0) return;
        const std::vector<float> green = green_of(guide);
        tbb::parallel_invoke([&] { out.green_near = blur(green, W, H, 1, branches_near(L)); },
                             [&] { out.green_far = blur(green, W, H, 1, branches_far(L)); });
      });
  return out;
}

std::vector<float> refine(const Guide& guide, std::span<const float> coarse, size_t width,
                          size_t height) {
  return refine(guide, guide_work(guide, false), coarse, width, height);
}

std::vector<float> refine(const Guide& guide, const GuideWork& ready, std::span<const float> coarse,
                          size_t width, size_t height) {
  const size_t W = guide.width, H = guide.height;
  // Each guided filter reads its map only shrunk to its own size, so the
  // full-size maps before the last are made a row at a time and shrunk.
  const bool grown = width != W || height != H;
  const std::vector<float> mid =
      grown ? resize_rows(coarse, width, height, 1, W) : std::vector<float>();
  const Weights wy = resize_weights(height, H);
  auto clamped = [&](size_t y, float* out) {
    if (grown)
      column_taps(mid.data(), W, wy[y], out);
    else
      std::copy_n(&coarse[y * W], W, out);
    for (size_t x = 0; x < W; ++x) out[x] = std::clamp(out[x], 0.0f, 1.0f);
  };
  const GuidedRows first(
      guide, ready.coarse,
      guided_coef(ready.coarse,
                  resize_made_rows(W, H, ready.coarse.width, ready.coarse.height, clamped),
                  0.0004f));
  auto snapped = [&](size_t y, float* out) {
    first.row(y, out);
    for (size_t x = 0; x < W; ++x) out[x] = smoothstep(0.18f, 0.72f, out[x]);
  };
  const GuidedRows second(
      guide, ready.fine,
      guided_coef(ready.fine, resize_made_rows(W, H, ready.fine.width, ready.fine.height, snapped),
                  0.00002f));
  std::vector<float> m(W * H);
  for_rows(H, [&](size_t y) {
    float* out = &m[y * W];
    second.row(y, out);
    for (size_t x = 0; x < W; ++x) out[x] = smoothstep(0.08f, 0.92f, out[x]);
  });
  return m;
}

void through_branches(const Guide& guide, std::vector<float>& m, const std::vector<float>* gate,
                      const GuideWork* ready) {
  const size_t W = guide.width, H = guide.height, n = W * H;
  if (n == 0) return;
  const float L = float(std::max(W, H));
  // The wide blur of the weighted colours and weights starts at once, the
  // weighted rows made as its first pass reads them, while the weights'
  // sum, in pixel order, tells whether it is wanted at all. Only green is
  // read of the narrow and far blurs; each channel blurs on its own, so
  // blurring the green plane alone gives the same values.
  std::vector<float> A, N, F;
  const bool made = ready && !ready->green_near.empty() && !ready->green_far.empty();
  tbb::task_group blurs;
  blurs.run([&] {
    A = blur_made_rows(W, H, 4, branches_wide(L), [&](size_t y, float* out) {
      for (size_t x = 0; x < W; ++x) {
        const size_t i = y * W + x;
        const float k = m[i] * m[i] * m[i];
        for (size_t c = 0; c < 3; ++c) out[x * 4 + c] = k * guide.rgb[i * 3 + c];
        out[x * 4 + 3] = k;
      }
    });
  });
  if (!made)
    blurs.run([&] {
      const std::vector<float> green = green_of(guide);
      tbb::parallel_invoke([&] { N = blur(green, W, H, 1, branches_near(L)); },
                           [&] { F = blur(green, W, H, 1, branches_far(L)); });
    });
  double ksum = 0.0;
  for (size_t i = 0; i < n; ++i) ksum += m[i] * m[i] * m[i];
  if (ksum / double(n) < 0.004) {
    blurs.cancel();
    blurs.wait();
    give_back_big(std::move(A));
    return;
  }
  blurs.wait();
  const std::vector<float>& near_green = made ? ready->green_near : N;
  const std::vector<float>& far_green = made ? ready->green_far : F;
  for_rows(H, [&](size_t y) {
    for (size_t x = 0; x < W; ++x) {
      size_t i = y * W + x;
      float a4 = A[i * 4 + 3];
      if (a4 < 0.004f) continue;
      float cr = A[i * 4] / a4, cg = A[i * 4 + 1] / a4, cb = A[i * 4 + 2] / a4;
      float R = guide.rgb[i * 3], G = guide.rgb[i * 3 + 1], B = guide.rgb[i * 3 + 2];
      float darker = smoothstep(0.1f, 0.24f, (cr + cg + cb - R - G - B) / 3.0f);
      float fg = far_green[i], ng = near_green[i];
      float thin = smoothstep(0.04f, 0.12f, std::max({fg - ng, 0.0f, fg - G}));
      float dist = std::sqrt((R - cr) * (R - cr) + (G - cg) * (G - cg) + (B - cb) * (B - cb));
      float near = 1.0f - smoothstep(0.06f, 0.17f, dist);
      float support = smoothstep(0.01f, 0.12f, a4);
      float gt = gate ? smoothstep(0.5f, 0.75f, (*gate)[i]) : 1.0f;
      m[i] = std::max((1.0f - darker * thin) * m[i], support * near * gt);
    }
  });
  give_back_big(std::move(A));
}

std::vector<float> planar_imagenet(std::span<const float> rgb, size_t width, size_t height,
                                   size_t size) {
  static const float kMean[3] = {0.485f, 0.456f, 0.406f};
  static const float kStd[3] = {0.229f, 0.224f, 0.225f};
  std::vector<float> sq = resize(rgb, width, height, 3, size, size);
  const size_t n = size * size;
  std::vector<float> out(3 * n);
  for_rows(size, [&](size_t y) {
    for (size_t i = y * size; i < (y + 1) * size; ++i)
      for (size_t c = 0; c < 3; ++c) out[c * n + i] = (sq[i * 3 + c] - kMean[c]) / kStd[c];
  });
  return out;
}

GrayMap to_gray(std::span<const float> map, uint32_t width, uint32_t height) {
  GrayMap g;
  g.width = width;
  g.height = height;
  g.data.resize(map.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, map.size(), 16384), [&](const auto& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) g.data[i] = to_byte(map[i]);
  });
  return g;
}

}  // namespace refine
}  // namespace quenlory::ai
