// The sky chain's water coefficients on a crop of the picture around the
// water, aligned to the reduced road's blocks so that they are the whole
// picture's there.
#include "chains/sky_water.h"

#include <algorithm>
#include <cmath>

#include "engine/chain_helpers.h"
#include "engine/shaders.h"
#include "special/studio_areas.h"

namespace quenlory::chains {

namespace {
// Below this share of the picture a crop is worth its two copies.
constexpr float kCropShare = 0.8f;
}  // namespace

std::optional<WetFit> wet_fit(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& water,
                              const GpuTex& picture, float radius, float eps) {
  const uint32_t W = picture.width, H = picture.height;
  const gpu::PixelRect all{0, 0, W, H};
  const float r = std::max(radius * 0.5f, 0.5f);
  const uint32_t f = e.blur_factor(r);
  const auto whole = [&]() -> std::optional<WetFit> {
    auto coef = reduced_guided_fit(e, encoder, water, picture, radius, eps);
    if (!coef) return std::nullopt;
    return WetFit{std::move(*coef), all};
  };
  if (f <= 1 || W % f || H % f) return whole();
  const auto areas = special::matte_areas(e, encoder, water, W, H);
  if (!areas) return whole();
  const gpu::PixelRect box = special::bounding_box(*areas);
  if (box.width == 0 || box.height == 0) {
    // No water: the coefficients are 0 everywhere, and none are read.
    return WetFit{e.acquire_target(1, 1, gpu::TextureFormat::Rgba16Float), gpu::PixelRect{}};
  }
  // Each of the filter's two blurs reaches well over 3 sigma with its
  // blocks and margins: a pixel further than that from the water reads 0
  // coefficients, and those within it read nothing of the crop's edges.
  const uint32_t reach = 2 * uint32_t(std::ceil(3.5f * r + 2.0f * float(f) + 2.0f));
  const auto down = [&](uint32_t v) { return v > 2 * reach ? (v - 2 * reach) / f * f : 0; };
  const auto up = [&](uint32_t v, uint32_t n) {
    return std::min((v + 2 * reach + f - 1) / f * f, n);
  };
  const uint32_t x0 = down(box.x), y0 = down(box.y);
  const uint32_t x1 = up(box.x + box.width, W), y1 = up(box.y + box.height, H);
  const uint32_t cw = x1 - x0, ch = y1 - y0;
  if (float(cw) * float(ch) > kCropShare * float(W) * float(H)) return whole();
  PassUniforms u;
  u.p0 = {float(x0), float(y0), float(W), float(H)};
  GpuTex part = e.acquire_target(cw, ch, picture.format);
  e.run_pass(encoder, "sky_crop", shaders::body("sky_crop"), part, picture, nullptr, nullptr,
             nullptr, u);
  // The map as the picture's pixels sample it, unrounded.
  const shaders::Variant v =
      shaders::variant("sky_crop", shaders::body("sky_crop"), {"SKY_CROP_MAP"});
  GpuTex map = e.acquire_target(cw, ch, gpu::TextureFormat::Rgba32Float);
  e.run_pass(encoder, v.pass, v.text, map, water, nullptr, nullptr, nullptr, u);
  auto coef = reduced_guided_fit(e, encoder, map, part, radius, eps);
  e.release_target(std::move(part));
  e.release_target(std::move(map));
  if (!coef) return whole();
  return WetFit{std::move(*coef), {x0, y0, cw, ch}};
}

}  // namespace quenlory::chains
