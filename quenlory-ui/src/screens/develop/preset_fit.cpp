// Look recommendation: OKLab statistics of the preview and the score of each
// built-in look.
#include "ui/screens/develop/preset_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <map>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "contract/presets.h"

namespace quenlory::preset_fit {
namespace {

// Recommends looks for a photo in three steps that run one way. measure converts the pixels to
// OKLab and reduces them to a few shares and averages, scores blends those with the face flag into
// one number per look, and recommend ranks the looks and spreads the picks over groups. The sRGB
// decoding is tabulated once per byte value, and nothing else is kept between calls.
float decode(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }
float c01(float x) { return std::clamp(x, 0.0f, 1.0f); }

// The middle element of the sorted values.
float median(std::vector<float> v) {
  // Only the middle position needs to be right, so a partial ordering is enough. It reorders the
  // values, hence the copy taken as parameter. An even count gives the upper of the two middle
  // values, and the vector must not be empty.
  std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
  return v[v.size() / 2];
}

}  // namespace

std::optional<PhotoStats> measure(std::span<const uint8_t> rgba, uint32_t width, uint32_t height) {
  const size_t n = size_t(width) * height;
  // A zero size is refused because the shares divide by n and the median needs an element.
  if (width == 0 || height == 0 || rgba.size() < n * 4) return std::nullopt;
  static const std::array<float, 256> linear = [] {
    std::array<float, 256> t{};
    for (size_t i = 0; i < t.size(); ++i) t[i] = decode(float(i) / 255.0f);
    return t;
  }();
  std::vector<float> L(n), A(n), B(n);
  // Each index writes just its own slots in vectors already sized, so the ranges need no lock. The
  // sums and counters below are shared, which is why they stay in a serial loop.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 4096), [&](const auto& range) {
    for (size_t i = range.begin(); i < range.end(); ++i) {
      const float r = linear[rgba[i * 4]], g = linear[rgba[i * 4 + 1]], b = linear[rgba[i * 4 + 2]];
      const float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
      const float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
      const float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
      L[i] = 0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s;
      A[i] = 1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s;
      B[i] = 0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s;
    }
  });
  double sum_l = 0, sum_c = 0, sum_b = 0;
  size_t skin = 0, sky = 0, foliage = 0, clipped = 0, dark = 0;
  std::vector<float> bright;
  for (size_t i = 0; i < n; ++i) {
    const size_t col = i % width, row = i / width;
    const float c = std::sqrt(A[i] * A[i] + B[i] * B[i]);
    // The hue counts only for skin (30 to 64 degrees, a above 0.022) and
    // foliage (95 to 170): both need chroma and b above 0.
    const bool hue_needed = c > 0.03f && B[i] > 0 && (A[i] < 0 || (A[i] > 0.022f && c < 0.105f));
    // A hue of 0 lies outside both the skin and the foliage range, so pixels that skip the
    // arctangent count for neither.
    const float h = hue_needed ? std::atan2(B[i], A[i]) * 180.0f / float(M_PI) : 0.0f;
    sum_l += L[i];
    sum_c += c;
    sum_b += B[i];
    // Skin is looked for away from the sides and the bottom: in a 100 by 100 preview, columns 16
    // to 84 and rows 0 to 89.
    if (col > 0.15 * width && col < 0.85 * width && row < 0.9 * height && L[i] > 0.3f &&
        L[i] < 0.93f && c > 0.03f && c < 0.105f && A[i] > 0.022f && h > 30 && h < 64)
      ++skin;
    // Sky must be smooth, so lightness is compared with the pixel three to the right; the column
    // test keeps that pixel in the same row. Either blue or bright and nearly grey counts.
    if (col + 3 < width && row < 0.45 * height && std::abs(L[i] - L[i + 3]) < 0.02f &&
        ((L[i] > 0.42f && B[i] < -0.02f) || (L[i] > 0.74f && c < 0.03f)))
      ++sky;
    if (h > 95 && h < 170 && c > 0.03f) ++foliage;
    if (L[i] > 0.7f) bright.push_back(B[i]);
    if (L[i] > 0.97f) ++clipped;
    if (L[i] < 0.25f) ++dark;
  }
  const float count = float(n);
  const float mean_l = float(sum_l / double(n));
  double var = 0;
  for (float l : L) var += double(l - mean_l) * double(l - mean_l);
  PhotoStats st;
  st.median_l = median(L);
  st.spread_l = float(std::sqrt(var / double(n)));
  st.mean_chroma = float(sum_c / double(n));
  st.mean_b = float(sum_b / double(n));
  st.skin = float(skin) / count;
  st.sky = float(sky) / count;
  st.foliage = float(foliage) / count;
  // Needs more than one percent of bright pixels, which also keeps an empty vector away from
  // median.
  st.bright_b = double(bright.size()) > 0.01 * double(n) ? median(std::move(bright)) : 0.0f;
  st.clipped = float(clipped) / count;
  st.dark = float(dark) / count;
  return st;
}

std::vector<Scored> scores(const PhotoStats& s, bool face_found) {
  // The c01 terms are ramps: a skin share of 0.05 gives 0, 0.125 gives 0.5, and 0.2 or more gives
  // 1.
  const float S = c01((s.skin - 0.05f) / 0.15f);
  // Skin tones alone reach at most 0.62, since other things share their color; a found face lifts
  // this to at least 0.95.
  const float P = std::max(0.62f * S, face_found ? 0.95f : 0.0f);
  const float u = 1 - 0.7f * P;
  const float T = c01((s.spread_l - 0.14f) / 0.1f);
  const float K = c01((s.sky - 0.08f) / 0.27f);
  const float G = 0.8f * c01((s.foliage - 0.12f) / 0.33f);
  // Night weight: 0.8 up to a median lightness of 0.1, falling to 0 at 0.28. Its complement w
  // holds back daylight looks in dark photos.
  const float N = 0.8f * (1 - c01((s.median_l - 0.1f) / 0.18f));
  const float w = 1 - N;
  // A is the stronger sign of landscape, E is A reduced by up to about half for a portrait, and R
  // is what remains for photos with little sky or foliage.
  const float A = std::max(K, 0.8f * G);
  const float E = (1 - 0.5f * P) * A;
  const float R = (1 - A) * w;
  const float W = c01((s.mean_b - 0.02f) / 0.04f);
  const float M = 1 - c01((s.mean_chroma - 0.015f) / 0.03f);
  const float H = c01((s.median_l - 0.6f) / 0.15f);
  const float Y = 0.9f * c01((s.bright_b - 0.02f) / 0.03f) * (1 - 0.6f * R);
  // A product, so both deep shadows and clipped highlights are needed: a dark share of 0.5 with no
  // clipping still gives 0.
  const float Q = c01((s.dark - 0.25f) * 4) * c01((s.clipped - 0.002f) / 0.028f);
  const float F = (1 - K) * W;
  // The order matters for equal scores, because recommend sorts stably and keeps it.
  return {
      {"everyday-clean", 0.3f},
      {"everyday-open", 0.8f * Q + 0.15f},
      {"everyday-punch", u * 0.3f * (1 - T) + 0.12f},
      {"everyday-clear", w * 0.3f * E + 0.1f},
      {"everyday-soft", 0.35f * P},
      {"portrait-natural", P},
      {"portrait-window", 0.85f * P * (0.3f * R + 0.7f)},
      {"portrait-warm", P * (0.75f - 0.4f * W)},
      {"portrait-pale", 0.45f * P},
      {"portrait-contour", 0.5f * P},
      {"portrait-bright", 0.5f * P * w},
      {"bw-skin", P * (0.3f * M + 0.4f)},
      {"land-valley", 0.95f * E * w},
      {"land-forest", u * G * (1 - 0.5f * K) * w},
      {"land-mist", u * w * 0.3f * K * M},
      {"land-storm", u * w * 0.85f * K * M},
      {"land-snow", H * E * M},
      {"gold-low-sun", w * E * (Y + 0.2f)},
      {"gold-last-hour", E * (Y + 0.12f)},
      {"gold-backlight", 0.8f * Q + 0.35f * Y},
      {"gold-honey", 0.75f * Y},
      {"gold-dry-grass", 0.6f * G * Y},
      {"night-blue", (0.5f * K + 0.4f) * N},
      {"night-lamps", N * (0.2f * F + 0.45f)},
      {"night-neon", 0.3f * N},
      {"night-stars", 0.9f * K * N},
      {"night-glow", N * (0.3f * F + 0.4f)},
      {"night-concrete", 0.15f * M},
      {"travel-postcard", 0.55f * E * w},
      {"travel-old-town", 0.0f},
      {"travel-island", 0.0f},
      {"travel-market", 0.0f},
      {"room-bright", 0.3f * u * R + 0.3f * Q * R},
      {"room-evening", 0.3f * N * F + 0.55f * F * R},
      {"product-true", (1 - W) * 0.2f * u * R},
      {"bw-plain", 0.5f * M + 0.05f},
      {"bw-ink", 0.25f * M + 0.06f},
      {"bw-dark-sky", 0.6f * K * w},
      {"bw-cold", 0.35f * E * M},
      {"film-linen", 0.35f * P + 0.15f},
      {"film-harbor", 0.12f},
      {"film-ember", 0.35f * F + 0.35f * N + 0.1f},
      {"film-meadow", 0.4f * G * u + 0.1f},
      {"film-chalk", 0.25f * M + 0.1f},
      {"film-frost", 0.25f * E * M},
  };
}

std::vector<std::string> recommend(const PhotoStats& s, bool face_found, size_t count) {
  std::map<std::string, std::string> group_of;
  for (const Preset& p : presets::builtin_presets()) group_of.emplace(p.id, p.group);
  struct Candidate {
    Scored look;
    std::string group;
  };
  std::vector<Candidate> candidates;
  for (Scored& look : scores(s, face_found)) {
    // A scored id that is not among the built-in presets is dropped, so each pick names a real
    // preset.
    auto g = group_of.find(look.id);
    if (g != group_of.end()) candidates.push_back({std::move(look), g->second});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) {
                     // strong_order ranks even NaN, which a plain comparison would not, so the
                     // sort keeps a valid ordering.
                     return std::strong_order(a.look.score, b.look.score) > 0;
                   });
  std::vector<std::string> picked;
  std::map<std::string, size_t> per_group;
  // The first pass takes up to two looks per group; the second allows a third if places remain.
  // With A at 0.9, 0.8 and 0.7, B at 0.2 and a count of 4, the picks are A, A, B, A. Fewer than
  // count may come back.
  for (size_t limit : {size_t(2), size_t(3)})
    for (const Candidate& c : candidates) {
      if (picked.size() >= count) break;
      if (std::find(picked.begin(), picked.end(), c.look.id) != picked.end()) continue;
      if (per_group[c.group] >= limit) continue;
      picked.push_back(c.look.id);
      ++per_group[c.group];
    }
  return picked;
}

}  // namespace quenlory::preset_fit
