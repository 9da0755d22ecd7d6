// The C library's expf on processors with FMA takes x to double, splits
// x * 32 / ln 2 into an integer k and a rest r, and gives 2^(k / 32) from
// a table times a cubic in r. The same steps eight values at a time give
// the same bits; a lane the library treats apart (|x| >= 88, NaN) sends
// its eight values to std::exp. The wide road is taken only on processors
// with AVX2 and FMA, and only after it has agreed with std::exp on probe
// values, so a library computing otherwise keeps its own values.
#include "exp_floats.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace quenlory::ai {

namespace {

// Bits of 2^(i / 32) rounded to double, less i << 47: adding k << 47 to
// entry k % 32 gives 2^(k / 32).
alignas(64) constexpr int64_t kTable[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51,
    0x3fef72b83c7d517b, 0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1,
    0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
    0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585,
    0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
    0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069,
    0x3fef5818dcfba487, 0x3fef7c97337b9b5f, 0x3fefa4afa2a490da, 0x3fefd0765b6e4540,
};
constexpr double kInvLn2N = 0x1.71547652b82fep+5;  // 32 / ln 2
constexpr double kShift = 0x1.8p+52;               // rounds to an integer when added
// ln 2 / 32 to the third, second and first power, with the series' factors.
constexpr double kC0 = 0x1.c6af84b912394p-20, kC1 = 0x1.ebfce50fac4f3p-13,
                 kC2 = 0x1.62e42ff0c52d6p-6;

void exp_scalar(std::span<const float> x, float* out) {
  for (size_t i = 0; i < x.size(); ++i) out[i] = std::exp(x[i]);
}

#pragma GCC push_options
#pragma GCC target("avx2,fma")

__m128 exp4(__m128 x) {
  const __m256d xd = _mm256_cvtps_pd(x);
  const __m256d shift = _mm256_set1_pd(kShift), inv = _mm256_set1_pd(kInvLn2N);
  const __m256d kd_shifted = _mm256_fmadd_pd(xd, inv, shift);
  const __m256i ki = _mm256_castpd_si256(kd_shifted);
  const __m256d kd = _mm256_sub_pd(kd_shifted, shift);
  const __m256d r = _mm256_fmsub_pd(inv, xd, kd);
  const __m256i entry = _mm256_i64gather_epi64(reinterpret_cast<const long long*>(kTable),
                                               _mm256_and_si256(ki, _mm256_set1_epi64x(31)), 8);
  const __m256d s = _mm256_castsi256_pd(_mm256_add_epi64(entry, _mm256_slli_epi64(ki, 47)));
  const __m256d z = _mm256_fmadd_pd(_mm256_set1_pd(kC0), r, _mm256_set1_pd(kC1));
  const __m256d r2 = _mm256_mul_pd(r, r);
  __m256d y = _mm256_fmadd_pd(r, _mm256_set1_pd(kC2), _mm256_set1_pd(1.0));
  y = _mm256_fmadd_pd(z, r2, y);
  return _mm256_cvtpd_ps(_mm256_mul_pd(y, s));
}

void exp_wide(std::span<const float> x, float* out) {
  // The library's own cases: |x| >= 88 (its exponent field at least that
  // of 88) and NaN.
  const __m256i abs_mask = _mm256_set1_epi32(0x7fffffff);
  const __m256i below_88 = _mm256_set1_epi32(0x42afffff);
  size_t i = 0;
  for (; i + 8 <= x.size(); i += 8) {
    const __m256 v = _mm256_loadu_ps(&x[i]);
    const __m256i apart =
        _mm256_cmpgt_epi32(_mm256_and_si256(_mm256_castps_si256(v), abs_mask), below_88);
    if (!_mm256_testz_si256(apart, apart)) {
      exp_scalar(x.subspan(i, 8), out + i);
      continue;
    }
    _mm_storeu_ps(out + i, exp4(_mm256_castps256_ps128(v)));
    _mm_storeu_ps(out + i + 4, exp4(_mm256_extractf128_ps(v, 1)));
  }
  exp_scalar(x.subspan(i), out + i);
}

#pragma GCC pop_options

// Probe values over the range the wide road computes, each checked bit
// for bit against std::exp.
bool wide_agrees() {
  constexpr size_t kProbes = 4096;
  float x[kProbes], wide[kProbes];
  for (size_t k = 0; k < kProbes; ++k) x[k] = -88.0f + 176.0f * float(k) / float(kProbes);
  exp_wide(x, wide);
  for (size_t k = 0; k < kProbes; ++k) {
    const float lib = std::exp(x[k]);
    if (std::memcmp(&lib, &wide[k], sizeof lib) != 0) return false;
  }
  return true;
}

}  // namespace

bool exp_floats_wide() {
  static const bool wide =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && wide_agrees();
  return wide;
}

void exp_floats(std::span<const float> x, std::span<float> out) {
  if (exp_floats_wide())
    exp_wide(x, out.data());
  else
    exp_scalar(x, out.data());
}

}  // namespace quenlory::ai
