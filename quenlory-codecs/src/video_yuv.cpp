// 4:2:0 video planes to linear Rec.2020 floats: limited-range levels, the
// stream's matrix, chroma upsampled bilinearly at its siting, the sRGB curve
// undone through a fine table.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "codecs/video.h"

namespace quenlory::video {
namespace {

// The curve's table covers every R', G' and B' that 8-bit planes can give
// through the three matrices (-1.15 to 2.16), so no value needs a clamp
// before its look-up; those outside 0..1 read the ends.
constexpr int kCurveSteps = 2048;  // a step is a sixteenth of an 8-bit level
constexpr float kCurveLow = -1.25f, kCurveHigh = 2.25f;
constexpr size_t kCurveSize = size_t((kCurveHigh - kCurveLow) * kCurveSteps) + 2;
constexpr float kCurveBias = -kCurveLow * float(kCurveSteps) + 0.5f;  // rounds to the nearest

using Floats4 = float __attribute__((vector_size(16)));
using Ints4 = int32_t __attribute__((vector_size(16)));
using Bytes4 = uint8_t __attribute__((vector_size(4)));

struct Tables {
  std::array<float, 256> chroma{};
  std::array<float, kCurveSize> linear{};
};

const Tables& tables() {
  static const Tables t = [] {
    Tables t;
    for (int i = 0; i < 256; ++i) {
      t.chroma[size_t(i)] = float(i - 128) / 224.0f;
    }
    for (size_t i = 0; i < kCurveSize; ++i) {
      const float c = std::clamp(kCurveLow + float(i) / float(kCurveSteps), 0.0f, 1.0f);
      t.linear[i] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }
    return t;
  }();
  return t;
}

// R' = Y + rv Cr, G' = Y + gu Cb + gv Cr, B' = Y + bu Cb.
struct Matrix {
  float rv, gu, gv, bu;
};

Matrix matrix_of(YuvMatrix m) {
  const auto [kr, kb] = m == YuvMatrix::Bt709    ? std::pair(0.2126f, 0.0722f)
                        : m == YuvMatrix::Bt2020 ? std::pair(0.2627f, 0.0593f)
                                                 : std::pair(0.299f, 0.114f);
  const float kg = 1.0f - kr - kb;
  return {2.0f * (1.0f - kr), -2.0f * kb * (1.0f - kb) / kg, -2.0f * kr * (1.0f - kr) / kg,
          2.0f * (1.0f - kb)};
}

// The two chroma rows or columns a luma one at `i` blends, with the weight of the second.
struct Blend {
  size_t a, b;
  float w;
};

Blend blend_at(size_t i, size_t count, bool cosited) {
  const size_t k = i / 2;
  const size_t last = count - 1;
  if (cosited) return i % 2 ? Blend{k, std::min(k + 1, last), 0.5f} : Blend{k, k, 0.0f};
  if (i % 2) return {k, std::min(k + 1, last), 0.25f};
  return {k, k == 0 ? 0 : k - 1, 0.25f};
}

// Four pixels from their luma bytes and chroma: the curve's indices, the
// look-ups, the primaries, then the channels interleaved for the stores.
__attribute__((always_inline)) inline void four_pixels(const uint8_t* luma, Floats4 u, Floats4 v,
                                                       const Matrix& m, const float* q,
                                                       const float* curve, float* o) {
  Bytes4 yb;
  std::memcpy(&yb, luma, sizeof yb);
  const Floats4 l = (__builtin_convertvector(yb, Floats4) - 16.0f) * (1.0f / 219.0f);
  const auto index = [](Floats4 e) {
    return __builtin_convertvector(e * float(kCurveSteps) + kCurveBias, Ints4);
  };
  const Ints4 ir = index(l + m.rv * v), ig = index(l + m.gu * u + m.gv * v),
              ib = index(l + m.bu * u);
  const Floats4 r = {curve[ir[0]], curve[ir[1]], curve[ir[2]], curve[ir[3]]};
  const Floats4 g = {curve[ig[0]], curve[ig[1]], curve[ig[2]], curve[ig[3]]};
  const Floats4 b = {curve[ib[0]], curve[ib[1]], curve[ib[2]], curve[ib[3]]};
  const Floats4 o0 = q[0] * r + q[1] * g + q[2] * b;
  const Floats4 o1 = q[3] * r + q[4] * g + q[5] * b;
  const Floats4 o2 = q[6] * r + q[7] * g + q[8] * b;
  const Floats4 one = {1.0f, 1.0f, 1.0f, 1.0f};
  const Floats4 rg_lo = __builtin_shuffle(o0, o1, Ints4{0, 4, 1, 5});
  const Floats4 ba_lo = __builtin_shuffle(o2, one, Ints4{0, 4, 1, 5});
  const Floats4 rg_hi = __builtin_shuffle(o0, o1, Ints4{2, 6, 3, 7});
  const Floats4 ba_hi = __builtin_shuffle(o2, one, Ints4{2, 6, 3, 7});
  const Floats4 px[4] = {__builtin_shuffle(rg_lo, ba_lo, Ints4{0, 1, 4, 5}),
                         __builtin_shuffle(rg_lo, ba_lo, Ints4{2, 3, 6, 7}),
                         __builtin_shuffle(rg_hi, ba_hi, Ints4{0, 1, 4, 5}),
                         __builtin_shuffle(rg_hi, ba_hi, Ints4{2, 3, 6, 7})};
  std::memcpy(o, px, sizeof px);
}

Floats4 load4(const float* f) {
  Floats4 v;
  std::memcpy(&v, f, sizeof v);
  return v;
}

}  // namespace

size_t yuv420_size(uint32_t width, uint32_t height) {
  return size_t(width) * height + 2 * (size_t(width + 1) / 2) * (size_t(height + 1) / 2);
}

YuvLayout frame_layout(const VideoInfo& info, uint32_t width, uint32_t height) {
  YuvLayout l = info.yuv;
  if (width != info.width || height != info.height) l.cosited_x = l.cosited_y = false;
  return l;
}

void linear_from_yuv420(uint32_t width, uint32_t height, std::span<const uint8_t> yuv,
                        const YuvLayout& layout, LinearImage& im) {
  im.width = im.full_width = width;
  im.height = im.full_height = height;
  const size_t count = size_t(width) * height * 4;
  if (im.pixels.size() != count) im.pixels.resize(count);
  if (width == 0 || height == 0) return;
  if (yuv.size() < yuv420_size(width, height)) {
    std::fill(im.pixels.begin(), im.pixels.end(), 0.0f);
    return;
  }
  const Tables& t = tables();
  const Matrix mx = matrix_of(layout.matrix);
  // Copies, so that stores to the picture cannot alias them.
  std::array<float, 9> p;
  std::copy_n(colour::kRec709ToRec2020, 9, p.begin());
  const size_t cw = (size_t(width) + 1) / 2, ch = (size_t(height) + 1) / 2;
  const uint8_t* y_plane = yuv.data();
  const uint8_t* u_plane = y_plane + size_t(width) * height;
  const uint8_t* v_plane = u_plane + cw * ch;
  float* out = im.pixels.data();
  const float* curve = t.linear.data();

  // Each chroma column covers two luma ones: the left blends towards the
  // column before (not at all when co-sited), the right towards the next.
  const float w_left = layout.cosited_x ? 0.0f : 0.25f;
  const float w_right = layout.cosited_x ? 0.5f : 0.25f;
  const std::ptrdiff_t before = layout.cosited_x ? 0 : -1;

  // A playing video converts every frame: rows spread over the pool.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, height, 8), [&](const auto& rows) {
    const Matrix m = mx;
    const std::array<float, 9> q = p;
    // The chroma of one luma row, with the edge sample repeated at both ends
    // so that every column has a neighbour on each side.
    std::vector<float> u_row(cw + 2), v_row(cw + 2);
    const float* u_at = u_row.data() + 1;
    const float* v_at = v_row.data() + 1;

    // The chroma rows these luma rows blend, as floats, each made once.
    const size_t c0 = rows.begin() / 2 == 0 ? 0 : rows.begin() / 2 - 1;
    const size_t c1 = std::min((rows.end() - 1) / 2 + 1, ch - 1);
    std::vector<float> u_rows((c1 - c0 + 1) * cw), v_rows(u_rows.size());
    for (size_t k = c0; k <= c1; ++k)
      for (size_t x = 0; x < cw; ++x) {
        u_rows[(k - c0) * cw + x] = t.chroma[u_plane[k * cw + x]];
        v_rows[(k - c0) * cw + x] = t.chroma[v_plane[k * cw + x]];
      }

    for (size_t y = rows.begin(); y < rows.end(); ++y) {
      const Blend rb = blend_at(y, ch, layout.cosited_y);
      const float* ua = u_rows.data() + (rb.a - c0) * cw;
      const float* ub = u_rows.data() + (rb.b - c0) * cw;
      const float* va = v_rows.data() + (rb.a - c0) * cw;
      const float* vb = v_rows.data() + (rb.b - c0) * cw;
      size_t x = 0;
      for (; x + 4 <= cw; x += 4) {
        const Floats4 u0 = load4(ua + x), v0 = load4(va + x);
        const Floats4 u = u0 + rb.w * (load4(ub + x) - u0);
        const Floats4 v = v0 + rb.w * (load4(vb + x) - v0);
        std::memcpy(u_row.data() + 1 + x, &u, sizeof u);
        std::memcpy(v_row.data() + 1 + x, &v, sizeof v);
      }
      for (; x < cw; ++x) {
        u_row[x + 1] = ua[x] + rb.w * (ub[x] - ua[x]);
        v_row[x + 1] = va[x] + rb.w * (vb[x] - va[x]);
      }
      u_row[0] = u_row[1];
      v_row[0] = v_row[1];
      u_row[cw + 1] = u_row[cw];
      v_row[cw + 1] = v_row[cw];

      const uint8_t* luma = y_plane + y * width;
      float* o = out + y * width * 4;
      // Eight pixels from four chroma columns at a time.
      size_t j = 0;
      for (; 2 * j + 8 <= width; j += 4) {
        const Floats4 u = load4(u_at + j), v = load4(v_at + j);
        const Floats4 ul = u + w_left * (load4(u_at + j + before) - u);
        const Floats4 vl = v + w_left * (load4(v_at + j + before) - v);
        const Floats4 ur = u + w_right * (load4(u_at + j + 1) - u);
        const Floats4 vr = v + w_right * (load4(v_at + j + 1) - v);
        four_pixels(luma + 2 * j, __builtin_shuffle(ul, ur, Ints4{0, 4, 1, 5}),
                    __builtin_shuffle(vl, vr, Ints4{0, 4, 1, 5}), m, q.data(), curve, o + 8 * j);
        four_pixels(luma + 2 * j + 4, __builtin_shuffle(ul, ur, Ints4{2, 6, 3, 7}),
                    __builtin_shuffle(vl, vr, Ints4{2, 6, 3, 7}), m, q.data(), curve,
                    o + 8 * j + 16);
      }
      for (x = 2 * j; x < width; ++x) {
        const size_t c = x / 2;
        const float wu = x % 2 ? w_right : w_left;
        const std::ptrdiff_t n = x % 2 ? 1 : before;
        const float u = u_at[c] + wu * (u_at[std::ptrdiff_t(c) + n] - u_at[c]);
        const float v = v_at[c] + wu * (v_at[std::ptrdiff_t(c) + n] - v_at[c]);
        const float l = (float(luma[x]) - 16.0f) * (1.0f / 219.0f);
        const float r = curve[int32_t((l + m.rv * v) * float(kCurveSteps) + kCurveBias)];
        const float g = curve[int32_t((l + m.gu * u + m.gv * v) * float(kCurveSteps) + kCurveBias)];
        const float b = curve[int32_t((l + m.bu * u) * float(kCurveSteps) + kCurveBias)];
        float* px = o + x * 4;
        px[0] = q[0] * r + q[1] * g + q[2] * b;
        px[1] = q[3] * r + q[4] * g + q[5] * b;
        px[2] = q[6] * r + q[7] * g + q[8] * b;
        px[3] = 1.0f;
      }
    }
  });
}

}  // namespace quenlory::video
