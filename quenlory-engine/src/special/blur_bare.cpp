// The streaking blurs' picture without its subject, drawn near the subject
// only: the subject's areas are read back once per map.
#include "special/blur_bare.h"

#include <vector>

#include "engine/shaders.h"
#include "special/studio_areas.h"

namespace quenlory::special {

GpuTex bare_picture(const Chain& c, const GpuTex& subject, const GpuTex& fill, bool everywhere) {
  std::optional<std::vector<gpu::PixelRect>> areas;
  if (!everywhere) areas = matte_areas(c.e, c.enc, subject, c.w, c.h);
  if (!areas) return c.draw("c_blur_bare", c.src, &subject, &fill, nullptr, c.base);
  const std::string_view body = shaders::body("c_blur_bare");
  std::vector<LocalTurns::Draw> draws;
  for (const gpu::PixelRect& r : *areas)
    draws.push_back({"c_blur_bare", body, &subject, &fill, c.base, r});
  return draw_apart_together(c.e, c.enc, c.src, draws);
}

}  // namespace quenlory::special
