// Sharpen's luma rows: read once from the picture, then three texels a
// column for the blur down and the ring's range of four rows.
#include "lib/luma_rows.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/shaders.h"
#include "lib/two_target_pass.h"

namespace quenlory {

namespace {

constexpr auto kF16 = gpu::TextureFormat::Rgba16Float;

int reach(float sigma) { return int(std::ceil(2.4f * std::max(sigma, 0.5f))); }

PassUniforms sized(uint32_t w, uint32_t h) {
  PassUniforms u;
  u.size = size_of(float(w), float(h));
  return u;
}

}  // namespace

GpuTex luma_rows(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source) {
  const shaders::Variant v =
      shaders::variant("luma_rows", shaders::body("luma_down4"), {"LUMA_ROWS"});
  GpuTex rows =
      e.acquire_target(source.width, (source.height + 3) / 4 + 2, gpu::TextureFormat::Rgba32Float);
  e.run_pass(encoder, v.pass, v.text, rows, source, nullptr, nullptr, nullptr,
             sized(source.width, source.height));
  return rows;
}

bool rows_blur_fits(float sigma) { return reach(sigma) <= 4; }

RowsBlur luma_rows_blur(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& rows, uint32_t w,
                        uint32_t h, float sigma) {
  sigma = std::max(sigma, 0.5f);
  const std::string rf = "KERNEL_RF " + std::to_string(reach(sigma));
  PassUniforms u = sized(w, h);
  u.p0 = {sigma, 0, 0, 0};
  // Down the columns, the ring's range read beside the blur.
  GpuTex down = e.acquire_target(w, (h + 3) / 4, kF16);
  GpuTex range = e.acquire_target(w, (h + 3) / 4, gpu::TextureFormat::Rgba32Float);
  const shaders::Variant dv = shaders::variant("luma_down4", shaders::body("luma_down4"),
                                               {"LUMA_FROM_ROWS", "LUMA_RING", rf});
  run_pass_two(e, encoder, dv.pass, dv.text, down, range, rows, nullptr, nullptr, nullptr, u);
  // Across, as the engine's whole-texel Gaussian blurs.
  u = sized(down.width, down.height);
  u.p0 = {1.0f / float(down.width), 0, sigma, 0};
  const shaders::Variant av =
      shaders::variant("gauss", shaders::body("gauss"), {"GAUSS_WHOLE", rf});
  GpuTex across = e.acquire_target(down.width, down.height, kF16);
  e.run_pass(encoder, av.pass, av.text, across, down, nullptr, nullptr, nullptr, u);
  e.release_target(std::move(down));
  return {std::move(across), std::move(range)};
}

}  // namespace quenlory
