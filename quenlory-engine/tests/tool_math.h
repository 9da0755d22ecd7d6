// CPU twins of the prelude helpers the tool passes use, for the pixel tests'
// reference formulas, and a helper that runs a tool pass over a row of colours.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/half_float.h"
#include "engine/shaders.h"
#include "support.h"

namespace quenlory::tm {

// Holds either linear RGB or Lab values; which one depends on the helper that made it, as nothing
// in the type tells them apart.
struct V3 {
  float x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
inline V3 operator*(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline V3 vmax(V3 a, float k) { return {std::max(a.x, k), std::max(a.y, k), std::max(a.z, k)}; }
inline V3 vmin(V3 a, float k) { return {std::min(a.x, k), std::min(a.y, k), std::min(a.z, k)}; }
// Applies f to x, y and z independently. F is deduced, so an overloaded function has to be wrapped
// in a lambda, as h16 is below.
template <typename F>
V3 each(V3 a, F f) {
  return {f(a.x), f(a.y), f(a.z)};
}

inline float sat(float x) { return std::clamp(x, 0.0f, 1.0f); }
inline V3 sat3(V3 c) { return each(c, sat); }
// Smoothstep with the edges in either order: swapped edges give a falling ramp, so smooth(1, 0,
// 0.25) has t = 0.75 and returns 0.84375. Equal edges divide by zero, so they must differ.
inline float smooth(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}
// t is not clamped; values outside 0 ... 1 extrapolate past a or b.
inline float mixf(float a, float b, float t) { return a + (b - a) * t; }
inline V3 mix3(V3 a, V3 b, float t) { return a + (b - a) * t; }
inline float luma(V3 c) { return test::luma(c.x, c.y, c.z); }
inline float enc1(float x) { return test::srgb_enc(x); }
inline float dec1(float x) { return test::srgb_dec(x); }
inline V3 enc3(V3 c) { return each(c, enc1); }
inline V3 dec3(V3 c) { return each(c, dec1); }
inline float rad(float deg) { return deg * 3.14159265359f / 180.0f; }

// std::pow gives NaN for a negative base with a fractional exponent, so the sign is taken out
// first. Colours below black reach this through to_lab.
inline float cbrt1(float x) { return x < 0 ? -std::pow(-x, 1 / 3.0f) : std::pow(x, 1 / 3.0f); }
// Goes from linear RGB to cone responses, takes their cube roots and mixes those into OKLab. The
// rows of the first matrix sum to about 1, so a grey of 0.125 gives three roots of 0.5, hence L =
// 0.5 with y and z near 0.
inline V3 to_lab(V3 c) {
  V3 l{0.6167558f * c.x + 0.3601984f * c.y + 0.0230458f * c.z,
       0.2651330f * c.x + 0.6358394f * c.y + 0.0990276f * c.z,
       0.1001026f * c.x + 0.2039065f * c.y + 0.6959908f * c.z};
  l = each(l, cbrt1);
  return {0.2104542553f * l.x + 0.7936177850f * l.y - 0.0040720468f * l.z,
          1.9779984951f * l.x - 2.4285922050f * l.y + 0.4505937099f * l.z,
          0.0259040371f * l.x + 0.7827717662f * l.y - 0.8086757660f * l.z};
}
// Undoes to_lab in reverse order. Cubing keeps the sign, so negative values need no special case
// here.
inline V3 from_lab(V3 L) {
  float l = L.x + 0.3963377774f * L.y + 0.2158037573f * L.z;
  float m = L.x - 0.1055613458f * L.y - 0.0638541728f * L.z;
  float s = L.x - 0.0894841775f * L.y - 1.2914855480f * L.z;
  V3 q{l * l * l, m * m * m, s * s * s};
  return {2.1399067f * q.x - 1.2463895f * q.y + 0.1064828f * q.z,
          -0.8847359f * q.x + 2.1632310f * q.y - 0.2784951f * q.z,
          -0.0485738f * q.x - 0.4545031f * q.y + 1.5030769f * q.z};
}
inline float chroma(V3 lab) { return std::hypot(lab.y, lab.z); }
// The wheel is turned 29 degrees against the Lab plane: wheel angle 0 points to about (0.875,
// 0.485), the cosine and sine of 29 degrees.
inline std::array<float, 2> wheel_dir(float deg) {
  return {std::cos(rad(deg + 29)), std::sin(rad(deg + 29))};
}
inline V3 scale_luma(V3 c, float y) {
  float l = luma(c);
  return l > 1e-5f ? c * (y / l) : c + V3{y - l, y - l, y - l};
}
inline V3 warm(V3 c, float a) {
  return scale_luma({c.x * (1 + 0.28f * a), c.y, c.z * (1 - 0.42f * a)}, luma(c));
}
// Negative channels are cut before the luma is taken, so they cannot pull it down.
inline float elum(V3 c) { return enc1(luma(vmax(c, 0))); }

// The prelude's hash2 and value noise.
inline uint32_t hash_bits(float x, float y) {
  // The floor goes through int32_t because converting a negative float straight to an unsigned
  // type is undefined, while int32_t to uint32_t wraps. Coordinates must therefore fit in an
  // int32_t.
  uint32_t n = (uint32_t(int32_t(std::floor(x))) * 1597334673u ^
                uint32_t(int32_t(std::floor(y))) * 3812015801u) *
               1597334673u;
  n ^= n >> 15;
  n *= 2246822519u;
  n ^= n >> 13;
  return n;
}
// Dividing by 2^32 - 1 maps the full range of bits onto 0 ... 1 with both ends included. The
// division is done in double, since a float cannot hold all 32 bits.
inline float hash2(float x, float y) { return float(double(hash_bits(x, y)) / 4294967295.0); }
// Blends the hashes of the four surrounding lattice points with smoothstep weights. At whole
// coordinates both weights are 0 and the result is hash2 of that point.
inline float vnoise(float x, float y) {
  float ix = std::floor(x), iy = std::floor(y), fx = x - ix, fy = y - iy;
  float wx = fx * fx * (3 - 2 * fx), wy = fy * fy * (3 - 2 * fy);
  float top = mixf(hash2(ix, iy), hash2(ix + 1, iy), wx);
  float bottom = mixf(hash2(ix, iy + 1), hash2(ix + 1, iy + 1), wx);
  return mixf(top, bottom, wy);
}
// The prelude's fbm2: five octaves, each turned and scaled.
inline float fbm2(float x, float y) {
  // The amplitudes 0.5, 0.25 ... 0.03125 add up to 0.96875, which bounds the sum.
  float sum = 0, amp = 0.5f;
  for (int i = 0; i < 5; ++i) {
    sum += amp * vnoise(x, y);
    amp *= 0.5f;
    // Doubles the frequency and turns by about 37 degrees: the matrix is 2 times (0.8, -0.6; 0.6,
    // 0.8). Both results are computed before x is overwritten, as ny needs the old x.
    const float nx = 1.6f * x - 1.2f * y, ny = 1.2f * x + 1.6f * y;
    x = nx, y = ny;
  }
  return sum;
}

// What a Rgba16Float upload keeps of a value.
inline float h16(float v) { return half_float::to_f32(half_float::from_f32(v)); }
inline V3 h16(V3 c) {
  return each(c, [](float v) { return h16(v); });
}

// The sampler's bilinear tap of a one-channel w x h picture at (u, t), its
// edges clamped.
inline float bilinear1(const std::vector<float>& v, int w, int h, float u, float t) {
  auto f = [&](int x, int y) {
    return v[size_t(std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1))];
  };
  // Texel centres lie at half coordinates. With w = 4 and u = 0, x is -0.5, so x0 is -1 and both
  // taps clamp to texel 0.
  const float x = u * float(w) - 0.5f, y = t * float(h) - 0.5f;
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const float fx = x - float(x0), fy = y - float(y0);
  return mixf(mixf(f(x0, y0), f(x0 + 1, y0), fx), mixf(f(x0, y0 + 1), f(x0 + 1, y0 + 1), fx), fy);
}

// The halves of a pack2 float: the lower, then the upper one.
inline std::array<float, 2> pack2_halves(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  // 128 << 16 adds 128 to the upper half's bits, so it comes off before the split; otherwise the
  // upper half would decode to another number.
  bits -= 128u << 16;
  return {half_float::to_f32(uint16_t(bits & 0xffff)), half_float::to_f32(uint16_t(bits >> 16))};
}

inline std::vector<float> rgba(const std::vector<V3>& px, float a = 1.0f) {
  std::vector<float> out;
  for (V3 c : px) out.insert(out.end(), {c.x, c.y, c.z, a});
  return out;
}
// i counts pixels, not floats; alpha is dropped.
inline V3 at(const std::vector<float>& px, size_t i) {
  return {px[4 * i], px[4 * i + 1], px[4 * i + 2]};
}
inline GpuTex row(const std::vector<V3>& px) {
  return test::upload(uint32_t(px.size()), 1, rgba(px));
}
// A grey picture of the values, w x h, and one row of them.
inline GpuTex grey(uint32_t w, uint32_t h, const std::vector<float>& v) {
  std::vector<V3> px;
  for (float x : v) px.push_back({x, x, x});
  return test::upload(w, h, rgba(px));
}
inline GpuTex grey_row(const std::vector<float>& v) { return grey(uint32_t(v.size()), 1, v); }
// Colours that vary across and down a w x h picture, as uploads keep them.
inline std::vector<V3> varied(uint32_t w, uint32_t h) {
  std::vector<V3> px;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // The remainder jumps about between neighbours: along the first row k runs 0, 0.7, 0.3, 1.
      // Rounding to half precision lets CPU formulas start from the values the texture holds.
      const float k = float((x * 7 + y * 13) % 11) / 10;
      px.push_back(h16(V3{0.05f + 0.9f * k, 0.2f + 0.2f * float(y % 3), 0.7f - 0.6f * k * k}));
    }
  return px;
}
inline GpuTex flat(uint32_t w, uint32_t h, V3 c) {
  return test::upload(w, h, rgba(std::vector<V3>(size_t(w) * h, c)));
}

// A missing body is recorded as a failure but does not stop the test; the caller goes on with an
// empty view.
inline std::string_view body_of(std::string_view pass) {
  std::string_view b = shaders::body(pass);
  if (b.empty()) ADD_FAILURE() << "no body for " << pass;
  return b;
}

// Runs a tool pass; size is filled from the source.
inline std::vector<float> pass(std::string_view name, const GpuTex& src, PassUniforms u,
                               const GpuTex* a1 = nullptr, const GpuTex* a2 = nullptr,
                               const GpuTex* a3 = nullptr) {
  // The flag order differs from the argument order: a1 sets flags[2], a2 flags[3] and a3 flags[1].
  // A null texture leaves the caller's flag as it was, while size is always overwritten.
  u.size = size_of(float(src.width), float(src.height));
  u.flags[2] = a1 ? 1.0f : u.flags[2];
  u.flags[3] = a2 ? 1.0f : u.flags[3];
  u.flags[1] = a3 ? 1.0f : u.flags[1];
  return test::run(name, body_of(name), src, u, a1, a2, a3);
}

inline void expect_near3(V3 got, V3 want, float tol, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

}  // namespace quenlory::tm
