// 4:2:0 video planes to linear Rec.2020 floats: limited-range levels, the
// stream's matrix, chroma upsampled bilinearly at its siting, the sRGB curve
// undone through a fine table.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <immintrin.h>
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
// look-ups, the primaries, then the channels interleaved for the stores. A
// converted frame is larger than the caches and read later by another thread,
// so aligned rows are streamed past them (`stream`): the old values are not
// read first, and the video decoder's own frames stay cached.
template <bool stream>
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
  if constexpr (stream) {
    for (int i = 0; i < 4; ++i) _mm_stream_ps(o + 4 * i, __m128(px[i]));
  } else {
    std::memcpy(o, px, sizeof px);
  }
}

Floats4 load4(const float* f) {
  Floats4 v;
  std::memcpy(&v, f, sizeof v);
  return v;
}

// One luma row's chroma, the edge repeated at both ends, and how each chroma
// column blends towards its neighbours for the left and right luma columns.
struct Columns {
  const float* u;
  const float* v;
  float w_left, w_right;
  std::ptrdiff_t before;
};

// A row's pixels eight at a time from four chroma columns, from pixel
// `from` on (even); the count done.
template <bool stream>
size_t eight_at_a_time(const uint8_t* luma, const Columns& c, uint32_t width, const Matrix& m,
                       const float* q, const float* curve, float* o, size_t from) {
  size_t j = from / 2;
  for (; 2 * j + 8 <= width; j += 4) {
    const Floats4 u = load4(c.u + j), v = load4(c.v + j);
    const Floats4 ul = u + c.w_left * (load4(c.u + j + c.before) - u);
    const Floats4 vl = v + c.w_left * (load4(c.v + j + c.before) - v);
    const Floats4 ur = u + c.w_right * (load4(c.u + j + 1) - u);
    const Floats4 vr = v + c.w_right * (load4(c.v + j + 1) - v);
    four_pixels<stream>(luma + 2 * j, __builtin_shuffle(ul, ur, Ints4{0, 4, 1, 5}),
                        __builtin_shuffle(vl, vr, Ints4{0, 4, 1, 5}), m, q, curve, o + 8 * j);
    four_pixels<stream>(luma + 2 * j + 4, __builtin_shuffle(ul, ur, Ints4{2, 6, 3, 7}),
                        __builtin_shuffle(vl, vr, Ints4{2, 6, 3, 7}), m, q, curve, o + 8 * j + 16);
  }
  return 2 * j;
}

// The same on AVX2, sixteen pixels at a time and the look-ups as gathers:
// the same operations in the same order, so the same values as above.
#pragma GCC push_options
#pragma GCC target("avx2")

struct Wide {
  __m256 w_left, w_right, rv, gu, gv, bu, steps, bias, one, black, scale;
  __m256 q[9];
};

__attribute__((always_inline)) inline __m256 blend8(__m256 a, __m256 b, __m256 w) {
  return _mm256_add_ps(a, _mm256_mul_ps(w, _mm256_sub_ps(b, a)));
}

__attribute__((always_inline)) inline __m256 look8(const Wide& k, const float* curve, __m256 e) {
  const __m256i i = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(e, k.steps), k.bias));
  return _mm256_i32gather_ps(curve, i, 4);
}

__attribute__((always_inline)) inline __m256 mix8(const __m256* q, __m256 r, __m256 g, __m256 b) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(q[0], r), _mm256_mul_ps(q[1], g)),
                       _mm256_mul_ps(q[2], b));
}

// Eight pixels from their luma bytes and chroma, stored interleaved.
template <bool stream>
__attribute__((always_inline)) inline void eight_pixels(const Wide& k, const float* curve,
                                                        const uint8_t* luma, __m256 u, __m256 v,
                                                        float* o) {
  const __m256i yi = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma)));
  const __m256 l = _mm256_mul_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(yi), k.black), k.scale);
  const __m256 r = look8(k, curve, _mm256_add_ps(l, _mm256_mul_ps(k.rv, v)));
  const __m256 g = look8(
      k, curve, _mm256_add_ps(_mm256_add_ps(l, _mm256_mul_ps(k.gu, u)), _mm256_mul_ps(k.gv, v)));
  const __m256 b = look8(k, curve, _mm256_add_ps(l, _mm256_mul_ps(k.bu, u)));
  const __m256 o0 = mix8(k.q, r, g, b), o1 = mix8(k.q + 3, r, g, b), o2 = mix8(k.q + 6, r, g, b);
  // Lanes hold pixels 0-3 and 4-7: interleaved within them, then the lanes paired.
  const __m256 rg_lo = _mm256_unpacklo_ps(o0, o1), rg_hi = _mm256_unpackhi_ps(o0, o1);
  const __m256 ba_lo = _mm256_unpacklo_ps(o2, k.one), ba_hi = _mm256_unpackhi_ps(o2, k.one);
  const __m256 p04 = _mm256_shuffle_ps(rg_lo, ba_lo, 0x44);
  const __m256 p15 = _mm256_shuffle_ps(rg_lo, ba_lo, 0xEE);
  const __m256 p26 = _mm256_shuffle_ps(rg_hi, ba_hi, 0x44);
  const __m256 p37 = _mm256_shuffle_ps(rg_hi, ba_hi, 0xEE);
  const __m256 px[4] = {
      _mm256_permute2f128_ps(p04, p15, 0x20), _mm256_permute2f128_ps(p26, p37, 0x20),
      _mm256_permute2f128_ps(p04, p15, 0x31), _mm256_permute2f128_ps(p26, p37, 0x31)};
  for (int i = 0; i < 4; ++i) {
    if constexpr (stream) {
      // Pixels are only 16-byte aligned.
      _mm_stream_ps(o + 8 * i, _mm256_castps256_ps128(px[i]));
      _mm_stream_ps(o + 8 * i + 4, _mm256_extractf128_ps(px[i], 1));
    } else {
      _mm256_storeu_ps(o + 8 * i, px[i]);
    }
  }
}

template <bool stream>
size_t sixteen_at_a_time(const uint8_t* luma, const Columns& c, uint32_t width, const Matrix& m,
                         const float* q, const float* curve, float* o) {
  Wide k;
  k.w_left = _mm256_set1_ps(c.w_left);
  k.w_right = _mm256_set1_ps(c.w_right);
  k.rv = _mm256_set1_ps(m.rv);
  k.gu = _mm256_set1_ps(m.gu);
  k.gv = _mm256_set1_ps(m.gv);
  k.bu = _mm256_set1_ps(m.bu);
  k.steps = _mm256_set1_ps(float(kCurveSteps));
  k.bias = _mm256_set1_ps(kCurveBias);
  k.one = _mm256_set1_ps(1.0f);
  k.black = _mm256_set1_ps(16.0f);
  k.scale = _mm256_set1_ps(1.0f / 219.0f);
  for (int i = 0; i < 9; ++i) k.q[i] = _mm256_set1_ps(q[i]);
  size_t j = 0;
  for (; 2 * j + 16 <= width; j += 8) {
    const __m256 u = _mm256_loadu_ps(c.u + j), v = _mm256_loadu_ps(c.v + j);
    const __m256 ul = blend8(u, _mm256_loadu_ps(c.u + j + c.before), k.w_left);
    const __m256 vl = blend8(v, _mm256_loadu_ps(c.v + j + c.before), k.w_left);
    const __m256 ur = blend8(u, _mm256_loadu_ps(c.u + j + 1), k.w_right);
    const __m256 vr = blend8(v, _mm256_loadu_ps(c.v + j + 1), k.w_right);
    // Chroma columns 0-3 and 4-7 in the lanes: left and right interleaved
    // give pixels 0-3 with 8-11 and 4-7 with 12-15.
    const __m256 u_lo = _mm256_unpacklo_ps(ul, ur), u_hi = _mm256_unpackhi_ps(ul, ur);
    const __m256 v_lo = _mm256_unpacklo_ps(vl, vr), v_hi = _mm256_unpackhi_ps(vl, vr);
    eight_pixels<stream>(k, curve, luma + 2 * j, _mm256_permute2f128_ps(u_lo, u_hi, 0x20),
                         _mm256_permute2f128_ps(v_lo, v_hi, 0x20), o + 8 * j);
    eight_pixels<stream>(k, curve, luma + 2 * j + 8, _mm256_permute2f128_ps(u_lo, u_hi, 0x31),
                         _mm256_permute2f128_ps(v_lo, v_hi, 0x31), o + 8 * j + 32);
  }
  return 2 * j;
}

#pragma GCC pop_options

// A row's pixels in vectors, the widest this processor has first; the count done.
template <bool stream>
size_t row_vectors(const uint8_t* luma, const Columns& c, uint32_t width, const Matrix& m,
                   const float* q, const float* curve, float* o) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  const size_t done = avx2 ? sixteen_at_a_time<stream>(luma, c, width, m, q, curve, o) : 0;
  return eight_at_a_time<stream>(luma, c, width, m, q, curve, o, done);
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
  // Every pixel is 16 bytes, so an aligned picture has every pixel aligned.
  const bool aligned = reinterpret_cast<uintptr_t>(out) % 16 == 0;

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
      const Columns cols{u_at, v_at, w_left, w_right, before};
      const size_t j = aligned ? row_vectors<true>(luma, cols, width, m, q.data(), curve, o)
                               : row_vectors<false>(luma, cols, width, m, q.data(), curve, o);
      for (x = j; x < width; ++x) {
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
    // The streamed stores are seen by whoever takes the picture next.
    if (aligned) _mm_sfence();
  });
}

}  // namespace quenlory::video
