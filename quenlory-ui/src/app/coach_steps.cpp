// The colour cast of the mid-tones of an 8-bit preview, turned into a
// balance suggestion on top of the current temp and tint.
#include "ui/app/coach_steps.h"

#include <algorithm>
#include <cmath>

namespace quenlory::coach_steps {

std::optional<coach::CoachSuggestion> cast_step(std::span<const uint8_t> rgba, uint32_t width,
                                                uint32_t height, double temp, double tint) {
  const size_t n = std::min(rgba.size() / 4, size_t(width) * height);
  double r = 0, g = 0, b = 0;
  size_t used = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = rgba.data() + i * 4;
    const int luma = (77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8;
    if (luma < 40 || luma > 215) continue;  // shadows and highlights say little about a cast
    r += p[0];
    g += p[1];
    b += p[2];
    ++used;
  }
  if (used == 0) return std::nullopt;
  r /= 255.0 * double(used);
  g /= 255.0 * double(used);
  b /= 255.0 * double(used);
  const double warm = r - b;             // above 0: too warm
  const double green = g - (r + b) / 2;  // above 0: too green
  if (std::abs(warm) < 0.04 && std::abs(green) < 0.04) return std::nullopt;
  coach::CoachSuggestion s;
  s.title = "Neutral colour";
  s.reason = warm > 0.04    ? "The photo leans warm; a cooler balance makes greys grey."
             : warm < -0.04 ? "The photo leans cool; a warmer balance makes greys grey."
                            : "The photo has a tint; balancing it makes greys grey.";
  s.tool = "balance";
  s.params.set("temp", std::clamp(temp - warm * 200.0, -100.0, 100.0));
  s.params.set("tint", std::clamp(tint + green * 200.0, -100.0, 100.0));
  return s;
}

}  // namespace quenlory::coach_steps
