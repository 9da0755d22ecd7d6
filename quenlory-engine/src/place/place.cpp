// Overlay and sky placement from the tools' parameters.
#include "engine/place.h"

#include <algorithm>

#include "engine/params.h"

namespace quenlory::place {

// Packs tool parameters into uniform slots: percentages become fractions, switches become 0 or 1,
// and picture sizes are raised to at least 1 so that no ratio divides by zero.
void place_overlay(PassUniforms& u, const ParamMap& p, uint32_t ow, uint32_t oh, uint32_t width,
                   uint32_t height) {
  const float w = float(std::max(ow, 1u)), h = float(std::max(oh, 1u));
  const float W = float(std::max(width, 1u)), H = float(std::max(height, 1u));
  u.p0 = {params::pct(p, "amount", 80),
          params::choice(p, "blend", {"screen", "multiply", "overlay", "soft light", "normal"}),
          params::is_true(p, "behind") ? 1.0f : 0.0f, params::is_true(p, "sky") ? 1.0f : 0.0f};
  // An offset of 0 is the centre, and -100 to 100 spans 0 to 1: x = 50 gives 0.75. Degrees become
  // radians.
  u.p1 = {params::num(p, "x") / 200 + 0.5f, params::num(p, "y") / 200 + 0.5f,
          params::num(p, "rotate") * 0.017453292f, 0};
  // The larger ratio makes the overlay cover the frame at scale 100: 1000 x 500 in 2000 x 2000
  // gives k = 4, hence 4000 x 2000.
  const float k = std::max(W / w, H / h) * params::pct(p, "scale", 100);
  u.p2 = {k * w, k * h, W, H};
}

void place_sky(PassUniforms& u, const ParamMap& p, uint32_t sw, uint32_t sh) {
  using params::pct;
  u.p0 = {pct(p, "amount", 100), pct(p, "warmth"), pct(p, "brightness"), pct(p, "relight", 40)};
  u.p1 = {pct(p, "haze", 20), pct(p, "defocus", 20), pct(p, "offsetX"),
          params::is_true(p, "flip") ? 1.0f : 0.0f};
  u.p2 = {pct(p, "close", 50), pct(p, "reflection", 50), pct(p, "horizon") * 0.35f, 0};
  u.p3 = {float(std::max(sw, 1u)), float(std::max(sh, 1u)), 0, 0};
}

}  // namespace quenlory::place
