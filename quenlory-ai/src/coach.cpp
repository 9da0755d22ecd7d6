// The photo coach: mean brightness, clipped and dark shares and mean colour
// of a small preview, turned into at most three ready-made first edits.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ai/coach.h"
#include "codecs/linear_image.h"

namespace quenlory::coach {

namespace {

// The percentage with no decimals, halves to even.
std::string percent(double share) {
  // Shares lie in 0..1, so the text is at most "100".
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", share * 100);
  return buf;
}

CoachSuggestion suggestion(std::string title, std::string reason, std::string tool,
                           std::initializer_list<std::pair<const char*, double>> params) {
  CoachSuggestion s{std::move(title), std::move(reason), std::move(tool), {}};
  for (const auto& [name, value] : params) s.params.set(name, JsonValue(value));
  return s;
}

}  // namespace

// Measures the picture, then tests the averages in a fixed order, which is also the order of the
// suggestions. Thresholds apply to the encoded 0..1 values, not to linear light. Alpha is ignored,
// and input shorter than one pixel gives an empty list; otherwise one to three suggestions come
// back.
std::vector<CoachSuggestion> analyze_photo(std::span<const std::uint8_t> rgba) {
  const std::size_t pixels = rgba.size() / 4;
  double luma_sum = 0;
  double chroma_sum = 0;
  std::size_t bright = 0;
  std::size_t dark = 0;
  std::size_t samples = 0;
  // One pixel in four is read, so all shares are divided by `samples`, not by `pixels`.
  for (std::size_t p = 0; p < pixels; p += 4) {
    double r = rgba[p * 4] / 255.0;
    double g = rgba[p * 4 + 1] / 255.0;
    double b = rgba[p * 4 + 2] / 255.0;
    double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    luma_sum += luma;
    // The spread between the strongest and weakest channel: 0 for grey, 1 for pure red.
    chroma_sum += std::max({r, g, b}) - std::min({r, g, b});
    bright += luma > 0.88;
    dark += luma < 0.14;
    ++samples;
  }
  std::vector<CoachSuggestion> out;
  if (samples == 0) return out;
  const double n = static_cast<double>(samples);
  const double mean_luma = luma_sum / n;
  const double bright_share = static_cast<double>(bright) / n;
  const double dark_share = static_cast<double>(dark) / n;
  const double mean_chroma = chroma_sum / n;

  if (mean_luma < 0.36) {
    // The darker the mean, the larger the lift, rounded to steps of 0.05 below: a mean of 0.30
    // gives 0.308 and then 0.3, while 0.35 gives 0.198, raised to 0.25.
    double e = std::clamp((0.44 - mean_luma) * 2.2, 0.25, 1.2);
    out.push_back(suggestion("Lift exposure & shadows",
                             "Overall brightness is low (" + percent(mean_luma) +
                                 "% mid-luma); lifting exposure brings back detail.",
                             "light", {{"exposure", std::round(e * 20) / 20}, {"shadows", 28}}));
  } else if (bright_share > 0.14) {
    out.push_back(suggestion("Recover bright highlights",
                             percent(bright_share) +
                                 "% of the frame sits near white clipping; pulling highlights "
                                 "restores sky and cloud texture.",
                             "light", {{"highlights", -45}, {"contrast", 12}}));
  }
  // Tested on its own, so it can follow the exposure lift, but never the highlight recovery, which
  // needs a bright share above 0.14.
  if (bright_share < 0.05 && dark_share < 0.04) {
    out.push_back(suggestion(
        "Add tonal punch",
        "The histogram is concentrated in midtones with flat blacks; adding contrast creates "
        "depth.",
        "light", {{"contrast", 22}, {"blacks", -14}}));
  }
  // The fallback below runs only when colour is not muted and nothing was added before, so a
  // measured photo gets at least one suggestion.
  if (mean_chroma < 0.18) {
    out.push_back(suggestion("Boost subtle color",
                             "Colors are muted; vibrance lifts dull tones without oversaturating "
                             "skin.",
                             "color", {{"vibrance", 24}}));
  } else if (out.empty()) {
    out.push_back(
        suggestion("Subtle micro-contrast",
                   "Exposure and balance look solid; gentle structure brings out fine texture.",
                   "structure", {{"amount", 20}, {"clarity", 12}}));
  }
  return out;
}

std::vector<CoachSuggestion> analyze_picture(const LinearImage& picture) {
  // The small copy bounds the work: at 256 x 256, 16384 pixels are sampled.
  return analyze_photo(picture.resize_max_edge(256).to_srgb_u8());
}

}  // namespace quenlory::coach
