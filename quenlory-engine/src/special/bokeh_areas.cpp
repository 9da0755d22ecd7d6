// The depth of field's matte areas: blurs of the matte drawn only near it,
// and passes cut into the pieces that read it and those that do not.
#include "special/bokeh_areas.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "special/chain_kit.h"
#include "special/studio_areas.h"

namespace quenlory::special {

namespace {
// Outside its support the blur of an opaque map is 0 in colour, 1 in alpha.
constexpr std::array<float, 4> kBare = {0, 0, 0, 1};

gpu::PixelRect grown_by(const gpu::PixelRect& r, uint32_t dx, uint32_t dy, uint32_t w, uint32_t h) {
  const uint32_t x0 = r.x > dx ? r.x - dx : 0, y0 = r.y > dy ? r.y - dy : 0;
  const uint32_t x1 = std::min(r.x + r.width + dx, w), y1 = std::min(r.y + r.height + dy, h);
  return {x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0};
}

std::vector<ScissorPiece> pieces_of(const Rects& areas, const shaders::Variant& v) {
  std::vector<ScissorPiece> out;
  for (const gpu::PixelRect& r : areas) out.push_back({v.pass, v.text, r, nullptr});
  return out;
}
}  // namespace

namespace {
// Engine::gauss's one-size road with whole-texel kernels: its reach in
// texels, none where it takes another road.
std::optional<uint32_t> whole_reach(const Engine& e, float sigma) {
  const uint32_t rf = uint32_t(std::ceil(2.4f * sigma));
  if (e.blur_factor(sigma) != 1 || rf > 24) return std::nullopt;
  return rf;
}

// The rows' and the result's supports of a blur reaching rf texels.
void grown_supports(std::span<const gpu::PixelRect> support, uint32_t rf, uint32_t w, uint32_t h,
                    Rects& across, Rects& down) {
  for (const gpu::PixelRect& r : support) {
    across.push_back(grown_by(r, rf, 0, w, h));
    down.push_back(grown_by(r, rf, rf, w, h));
  }
  across = merged(std::move(across));
  down = merged(std::move(down));
}
}  // namespace

std::optional<Rects> gauss_within_area(const Engine& e, float sigma,
                                       std::span<const gpu::PixelRect> support, uint32_t w,
                                       uint32_t h) {
  const std::optional<uint32_t> rf = whole_reach(e, std::max(sigma, 0.5f));
  if (!rf) return std::nullopt;
  Rects across, down;
  grown_supports(support, *rf, w, h, across, down);
  return down;
}

std::optional<GpuTex> gauss_within(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source,
                                   float sigma, std::span<const gpu::PixelRect> support,
                                   Rects& grown) {
  // Engine::gauss's one-size road with whole-texel kernels, pass by pass.
  sigma = std::max(sigma, 0.5f);
  const std::optional<uint32_t> rf = whole_reach(e, sigma);
  if (!rf) return std::nullopt;
  const std::string reach = "KERNEL_RF " + std::to_string(*rf);
  const shaders::Variant v =
      shaders::variant("gauss", shaders::body("gauss"), {"GAUSS_WHOLE", reach});
  const uint32_t w = source.width, h = source.height;
  Rects across;
  grown.clear();
  grown_supports(support, *rf, w, h, across, grown);
  PassUniforms u;
  u.size = size_of(float(w), float(h));
  u.p0 = {1.0f / float(w), 0, sigma, 0};
  GpuTex rows = e.acquire_target(w, h, kF16);
  draw_pieces(e, enc, pieces_of(across, v), rows, source, nullptr, nullptr, nullptr, u, kBare);
  u.p0 = {0, 1.0f / float(h), sigma, 0};
  GpuTex out = e.acquire_target(w, h, kF16);
  draw_pieces(e, enc, pieces_of(grown, v), out, rows, nullptr, nullptr, nullptr, u, kBare);
  e.release_target(std::move(rows));
  return out;
}

Rects pixels_reading(std::span<const gpu::PixelRect> texels, uint32_t w, uint32_t h, uint32_t W,
                     uint32_t H) {
  // Texels a to b - 1 are read by samples at a - 0.5 to b + 0.5 texels.
  Rects out;
  for (const gpu::PixelRect& r : texels)
    out.push_back(uv_area((float(r.x) - 0.5f) / float(w), (float(r.y) - 0.5f) / float(h),
                          (float(r.x + r.width) + 0.5f) / float(w),
                          (float(r.y + r.height) + 0.5f) / float(h), W, H));
  return merged(std::move(out));
}

std::vector<ScissorPiece> inside_and_out(const Rects& areas, uint32_t W, uint32_t H,
                                         const shaders::Variant& inside,
                                         const shaders::Variant& outside) {
  std::vector<ScissorPiece> out = pieces_of(areas, inside);
  for (const gpu::PixelRect& r : special::outside(areas, W, H))
    out.push_back({outside.pass, outside.text, r, nullptr});
  return out;
}

}  // namespace quenlory::special
