// Fading repair: tone stretch per channel, cast and gamma balance, and a
// little colour back.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "ai/restore.h"

namespace quenlory::ai::restore {

namespace {

// Takes its own copy because nth_element reorders it, while other tasks read the same samples. v
// must not be empty; for 1001 values, 0.004 picks index 4.
float at_index(std::vector<float> v, double fraction) {
  const size_t k = size_t(std::round(double(v.size() - 1) * fraction));
  std::nth_element(v.begin(), v.begin() + k, v.end());
  return v[k];
}

}  // namespace

void repair_fading(std::span<float> rgb) {
  if (rgb.size() < 3) return;
  const size_t pixels = rgb.size() / 3;
  // Bounds the sampling work: 4 million pixels give a step of 16 and 250,000 samples.
  const size_t step = std::max<size_t>(rgb.size() / 750000, 1);
  std::array<std::vector<float>, 3> samples;
  for (size_t p = 0; p < pixels; p += step)
    for (int c = 0; c < 3; ++c) samples[c].push_back(rgb[p * 3 + c]);
  const size_t n = samples[0].size();
  std::array<double, 3> mean{};
  for (int c = 0; c < 3; ++c) {
    for (float v : samples[c]) mean[c] += v;
    mean[c] /= double(n);
  }
  double colourful = 0;
  for (size_t i = 0; i < n; ++i) {
    // Subtracting the channel means first lets an evenly tinted monochrome picture still count as
    // grey.
    const double r = samples[0][i] - mean[0], g = samples[1][i] - mean[1],
                 b = samples[2][i] - mean[2];
    colourful += std::abs(r - b) + std::abs(r - g);
  }
  colourful /= double(n);
  const bool grey = colourful < 0.035;

  std::array<float, 3> lo, hi, median;
  // The nine order statistics, each on its own copy, side by side.
  tbb::parallel_for(0, 9, [&](int k) {
    const int c = k % 3;
    if (k < 3)
      lo[c] = at_index(samples[c], 0.004);
    else if (k < 6)
      hi[c] = at_index(samples[c], 0.996);
    else
      median[c] = at_index(samples[c], 0.5);
  });
  if (grey) {
    // Shared end points stretch the channels alike, so a grey picture gains no new cast.
    const float l = (lo[0] + lo[1] + lo[2]) / 3.0f, h = (hi[0] + hi[1] + hi[2]) / 3.0f;
    lo.fill(l);
    hi.fill(h);
  }
  for (int c = 0; c < 3; ++c) {
    // lo has to be settled first, as hi depends on it. The divisor hi - lo stays at 0.3 or more:
    // 0.5 and 0.55 become 0.33 and 0.63.
    lo[c] = std::max(std::min(lo[c], 0.35f) - 0.02f, 0.0f);
    hi[c] = std::min(std::max(hi[c] + 0.02f, lo[c] + 0.3f), 1.0f);
  }
  std::array<float, 3> gamma = {1, 1, 1};
  float saturation = 1;
  if (!grey) {
    std::array<float, 3> m;
    // Where each median lands after the stretch; the gammas pull these towards their average.
    for (int c = 0; c < 3; ++c) m[c] = (median[c] - lo[c]) / (hi[c] - lo[c]);
    const float a = (m[0] + m[1] + m[2]) / 3.0f;
    // log(a) / log(m) would map m exactly onto a, and the power 0.6 applies only part of that. For
    // m = 0.4 and a = 0.5 gamma is about 0.85, giving 0.46. The inner clamps keep both logs
    // negative and the ratio positive.
    for (int c = 0; c < 3; ++c)
      gamma[c] = std::clamp(
          std::pow(std::log(std::clamp(a, 0.05f, 0.95f)) / std::log(std::clamp(m[c], 0.05f, 0.95f)),
                   0.6f),
          0.74f, 1.35f);
    // The narrower the green range, the larger the boost: a range of 0.5 gives about 1.19, a full
    // range 1.06.
    saturation = 1.0f + 0.25f * std::clamp(lo[1] - hi[1] + 1.25f, 0.0f, 1.0f);
  }
  tbb::parallel_for(size_t(0), pixels, [&](size_t p) {
    float* v = &rgb[p * 3];
    std::array<float, 3> s;
    for (int c = 0; c < 3; ++c)
      s[c] = std::pow(std::clamp((v[c] - lo[c]) / (hi[c] - lo[c]), 0.0f, 1.0f), gamma[c]);
    const float y = 0.3f * s[0] + 0.59f * s[1] + 0.11f * s[2];
    for (int c = 0; c < 3; ++c) v[c] = std::clamp(y + saturation * (s[c] - y), 0.0f, 1.0f);
  });
}

}  // namespace quenlory::ai::restore
