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

  // A playing video converts every frame: rows spread over the pool.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, height, 8), [&](const auto& rows) {
    const Matrix m = mx;
    const std::array<float, 9> q = p;
    std::vector<float> u_row(cw), v_row(cw), u_full(width), v_full(width);
    std::vector<int32_t> at_r(width), at_g(width), at_b(width);
    // Each chroma column covers two luma ones: the left blends towards the
    // column before (not at all when co-sited), the right towards the next.
    const float w_left = layout.cosited_x ? 0.0f : 0.25f;
    const float w_right = layout.cosited_x ? 0.5f : 0.25f;
    for (size_t y = rows.begin(); y < rows.end(); ++y) {
      const Blend rb = blend_at(y, ch, layout.cosited_y);
      const uint8_t* ua = u_plane + rb.a * cw;
      const uint8_t* ub = u_plane + rb.b * cw;
      const uint8_t* va = v_plane + rb.a * cw;
      const uint8_t* vb = v_plane + rb.b * cw;
      for (size_t x = 0; x < cw; ++x) {
        u_row[x] = t.chroma[ua[x]] + rb.w * (t.chroma[ub[x]] - t.chroma[ua[x]]);
        v_row[x] = t.chroma[va[x]] + rb.w * (t.chroma[vb[x]] - t.chroma[va[x]]);
      }
      for (size_t j = 0; j < cw; ++j) {
        const size_t before = j == 0 || layout.cosited_x ? j : j - 1;
        const size_t after = std::min(j + 1, cw - 1);
        const float u = u_row[j], v = v_row[j];
        u_full[2 * j] = u + w_left * (u_row[before] - u);
        v_full[2 * j] = v + w_left * (v_row[before] - v);
        if (2 * j + 1 < width) {
          u_full[2 * j + 1] = u + w_right * (u_row[after] - u);
          v_full[2 * j + 1] = v + w_right * (v_row[after] - v);
        }
      }
      // First the curve's indices, four pixels at a time, then the look-ups
      // and the primaries.
      const uint8_t* luma = y_plane + y * width;
      size_t x = 0;
      for (; x + 4 <= width; x += 4) {
        Bytes4 yb;
        Floats4 u, v;
        std::memcpy(&yb, luma + x, sizeof yb);
        std::memcpy(&u, u_full.data() + x, sizeof u);
        std::memcpy(&v, v_full.data() + x, sizeof v);
        const Floats4 l = (__builtin_convertvector(yb, Floats4) - 16.0f) * (1.0f / 219.0f);
        const auto index = [](Floats4 e) {
          return __builtin_convertvector(e * float(kCurveSteps) + kCurveBias, Ints4);
        };
        const Ints4 r = index(l + m.rv * v), g = index(l + m.gu * u + m.gv * v),
                    b = index(l + m.bu * u);
        std::memcpy(at_r.data() + x, &r, sizeof r);
        std::memcpy(at_g.data() + x, &g, sizeof g);
        std::memcpy(at_b.data() + x, &b, sizeof b);
      }
      for (; x < width; ++x) {
        const float l = (float(luma[x]) - 16.0f) * (1.0f / 219.0f), u = u_full[x], v = v_full[x];
        at_r[x] = int32_t((l + m.rv * v) * float(kCurveSteps) + kCurveBias);
        at_g[x] = int32_t((l + m.gu * u + m.gv * v) * float(kCurveSteps) + kCurveBias);
        at_b[x] = int32_t((l + m.bu * u) * float(kCurveSteps) + kCurveBias);
      }
      float* o = out + y * width * 4;
      for (x = 0; x < width; ++x, o += 4) {
        const float r = curve[at_r[x]], g = curve[at_g[x]], b = curve[at_b[x]];
        o[0] = q[0] * r + q[1] * g + q[2] * b;
        o[1] = q[3] * r + q[4] * g + q[5] * b;
        o[2] = q[6] * r + q[7] * g + q[8] * b;
        o[3] = 1.0f;
      }
    }
  });
}

}  // namespace quenlory::video
