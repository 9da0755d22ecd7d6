// The band flags of a guided map filter: the tiles where the map varies,
// then those within each blur pass's reach of them.
#include "lib/guide_bands.h"

#include <algorithm>
#include <cmath>

#include "engine/shaders.h"

namespace quenlory {

GpuTex guide_bands(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& map, uint32_t w,
                   uint32_t h, int rf) {
  const uint32_t gw = (w + kBandTile - 1) / kBandTile, gh = (h + kBandTile - 1) / kBandTile;
  PassUniforms u;
  u.p0 = {float(w), float(h), float(kBandTile), 0};
  GpuTex varies = e.acquire_target(gw, gh, gpu::TextureFormat::Rgba16Float);
  e.run_pass(encoder, "guide_tiles", shaders::body("guide_tiles"), varies, map, nullptr, nullptr,
             nullptr, u);
  // The reach of each pass in pixels, what the later passes read of it
  // included: the moments across, the fit down (a row more for its pairs),
  // the coefficients across and the rebuild down.
  const float reach[4] = {float(5 * rf + 3), float(4 * rf + 2), float(3 * rf + 2),
                          float(2 * rf + 1)};
  for (int k = 0; k < 4; ++k) u.p0[k] = std::ceil(reach[k] / float(kBandTile));
  GpuTex bands = e.acquire_target(gw, gh, gpu::TextureFormat::Rgba16Float);
  e.run_pass(encoder, "guide_bands", shaders::body("guide_bands"), bands, varies, nullptr, nullptr,
             nullptr, u);
  e.release_target(std::move(varies));
  return bands;
}

}  // namespace quenlory
