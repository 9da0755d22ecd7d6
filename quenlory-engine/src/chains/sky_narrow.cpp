// The sky chain's narrow blur: at full size its blur down makes two rows a
// texel, with the taps and weights of Engine::gauss's whole-texel kernel;
// and where the map's blur lets it be read.
#include "chains/sky_narrow.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/chain_helpers.h"
#include "engine/shaders.h"
#include "special/studio_areas.h"

namespace quenlory::chains {

// Blurs across at full height, then down into half the rows. The two roads return different
// layouts, so pairs must be checked before reading the result; the fallback ignores need.
NarrowBlur narrow_blur(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& seen, float sigma,
                       std::optional<gpu::PixelRect> need) {
  sigma = std::max(sigma, 0.5f);
  // The kernel's reach in texels to either side: sigma 4 gives ceil(9.6) = 10.
  const int rf = int(std::ceil(2.4f * sigma));
  if (e.blur_factor(sigma) > 1 || rf > 24) return {blur_any(e, encoder, seen, sigma), false};
  const std::string reach = "KERNEL_RF " + std::to_string(rf);
  PassUniforms u;
  u.p0 = {1.0f / float(seen.width), 0, sigma, 0};
  const shaders::Variant across =
      shaders::variant("gauss", shaders::body("gauss"), {"GAUSS_WHOLE", reach});
  GpuTex rows = e.acquire_target(seen.width, seen.height, gpu::TextureFormat::Rgba16Float);
  const shaders::Variant down =
      shaders::variant("sky_narrow", shaders::body("sky_narrow"), {reach});
  // Rounded up, so 5 rows make 3; the 32-bit channels each carry two halves.
  GpuTex out = e.acquire_target(seen.width, (seen.height + 1) / 2, gpu::TextureFormat::Rgba32Float);
  if (need) {
    // The pairs of rows holding the pixels, and the rows across that they read.
    const uint32_t y0 = std::min(need->y, seen.height) / 2;
    const uint32_t y1 = (std::min(need->y + need->height, seen.height) + 1) / 2;
    const gpu::PixelRect pairs{need->x, y0, need->width, y1 - y0};
    // Signed, as near the top the subtraction falls below 0. With need on rows 5 to 8 and rf 3, y0
    // = 2 and y1 = 5: pairs 2 to 4 hold rows 4 to 9, which read rows 1 to 12.
    const uint32_t r0 = uint32_t(std::max(int(2 * y0) - rf, 0));
    const uint32_t r1 = std::min(2 * y1 + uint32_t(rf), seen.height);
    e.run_pass_in(encoder, across.pass, across.text, rows, seen, nullptr, nullptr, nullptr, u,
                  {need->x, r0, need->width, r1 - r0});
    e.run_pass_in(encoder, down.pass, down.text, out, rows, nullptr, nullptr, nullptr, u, pairs);
  } else {
    e.run_pass(encoder, across.pass, across.text, rows, seen, nullptr, nullptr, nullptr, u);
    e.run_pass(encoder, down.pass, down.text, out, rows, nullptr, nullptr, nullptr, u);
  }
  e.release_target(std::move(rows));
  return {std::move(out), true};
}

std::optional<gpu::PixelRect> map_blur_reach(Engine& e, gpu::CommandEncoder& encoder,
                                             const GpuTex& map, const GpuTex& picture,
                                             float sigma) {
  auto areas = special::matte_areas(e, encoder, map, picture.width, picture.height);
  if (!areas) return std::nullopt;
  const gpu::PixelRect box = special::bounding_box(*areas);
  // An empty box means the blur matters nowhere, while none means the reach is unknown; widening
  // it would make up an area.
  if (box.width == 0 || box.height == 0) return box;
  const float texel = float(picture.width) / float(map.width);
  // Counted in map texels, then scaled to picture pixels: sigma 2 without shrinking gives 7 + 2 +
  // 4 = 13, so r = 52 for a picture 4 times the map's width.
  const float spread = 3.5f * sigma + 2.0f * float(std::max(wide_shrink(sigma), 1u)) + 4.0f;
  const uint32_t r = uint32_t(std::ceil(spread * texel));
  // Compared before subtracting, since unsigned values would wrap below 0.
  const uint32_t x0 = box.x > r ? box.x - r : 0, y0 = box.y > r ? box.y - r : 0;
  const uint32_t x1 = std::min(box.x + box.width + r, picture.width);
  const uint32_t y1 = std::min(box.y + box.height + r, picture.height);
  return gpu::PixelRect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace quenlory::chains
