// Building blocks shared by the multi-pass chains: blurs of any radius,
// bright parts, one pass into a new target, and filling uncovered parts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/engine.h"

namespace quenlory {

// A Gaussian blur of radius r pixels; above 10 it works on a copy shrunk by
// ceil(r / 8), so the result may be smaller than the source. That copy
// averages blocks of the source; when blurs run at full size it is the
// bilinear copy of the source pre-blurred by half the shrink.
GpuTex wide_blur(Engine& engine, gpu::CommandEncoder& encoder, const GpuTex& source, float radius);
// A per-pixel step of a source before its wide blur: a full-size pass whose
// body, with the switch `down`, makes the step's shrunk copy (BOX_MEAN).
struct BlurStep {
  std::string_view pass, down_pass, body, down;
  const GpuTex* aux1 = nullptr;
  const GpuTex* aux2 = nullptr;
  PassUniforms u{};
};
// wide_blur of the step, made while shrinking where the blur runs on a
// shrunk copy: no full-size picture of the step is written.
GpuTex step_wide_blur(Engine& engine, gpu::CommandEncoder& encoder, const GpuTex& source,
                      const BlurStep& step, float radius);
// wide_blur in two steps, for one source blurred at several radii: the
// shrink for a radius (0: wide_blur keeps the size), the shrunk copy, which
// serves every radius of that shrink, and its blur (borrowing the copy).
uint32_t wide_shrink(float radius);
GpuTex wide_copy(Engine& engine, gpu::CommandEncoder& encoder, const GpuTex& source, uint32_t f);
GpuTex wide_blur_of_copy(Engine& engine, gpu::CommandEncoder& encoder, const GpuTex& copy,
                         uint32_t f, float radius);
// wide_blur of bright_mask's bright parts, made while shrinking.
GpuTex bright_wide_blur(Engine& engine, gpu::CommandEncoder& encoder, const GpuTex& source,
                        float mode, float value, float radius);
// The source blurred by sigma as its bilinear copy shrunk to w x h reads
// it: the blur runs only where that copy samples.
GpuTex shrunk_pre_blur(Engine& engine, gpu::CommandEncoder& encoder, const GpuTex& source,
                       float sigma, uint32_t w, uint32_t h);
// A Gaussian blur of any sigma, Engine::gauss: a large radius keeps its full
// size relative to the picture. The result may be smaller than the source;
// sample it by uv.
GpuTex blur_any(Engine& engine, gpu::CommandEncoder& encoder, const GpuTex& source, float sigma);
// The "c_bright" pass: mode 0 above a threshold from value, 1 and 2 fixed
// ramps, any other the grey ramp itself.
GpuTex bright_mask(Engine& engine, gpu::CommandEncoder& encoder, const GpuTex& source, float mode,
                   float value);
// The band flags of a banded_guided_map, for the passes that read its
// result: where the third channel of `tex` (one texel a tile of 16 x 16
// pixels) is 0, the result is the map's own value, all 0 or all 1, within
// `reach` pixels of the tile.
struct GuideBands {
  GpuTex tex;
  int reach = 0;
};
// Engine::guided_map for a map that is mostly exactly 0 or 1, as a matte
// is: the same result, with no neighbours read where the map is flat
// within the filter's reach. Its band flags go to `bands` when given and
// that road ran.
GpuTex banded_guided_map(Engine& engine, gpu::CommandEncoder& encoder, const GpuTex& map,
                         const GpuTex& picture, float radius, float eps,
                         std::optional<GuideBands>* bands = nullptr);
// banded_guided_map in two steps, for band flags kept between renders: the
// reach of its band flags for a w x h picture and radius (0 where it takes
// Engine::guided_map's road), the flags of a map, and the filter given them.
int guided_bands_reach(const Engine& engine, uint32_t w, uint32_t h, float radius);
GpuTex guided_bands(Engine& engine, gpu::CommandEncoder& encoder, const GpuTex& map, uint32_t w,
                    uint32_t h, float radius);
GpuTex guided_map_with_bands(Engine& engine, gpu::CommandEncoder& encoder, const GpuTex& map,
                             const GpuTex& picture, float radius, float eps, const GpuTex& bands);
// guided_map_with_bands drawn only near the tiles whose last band flag is
// set (`cells`, one byte a tile of the flags, row by row), a few runs of
// tiles a band of tile rows: the same result everywhere.
GpuTex guided_map_in_tiles(Engine& engine, gpu::CommandEncoder& encoder, const GpuTex& map,
                           const GpuTex& picture, float radius, float eps, const GpuTex& bands,
                           std::span<const uint8_t> cells);
// Engine::guided_map's blurred coefficients (a, b), at a reduced size, when
// its radius takes the reduced road: the map is sat(a l + b) for the
// picture's encoded luma l, read by uv. None on the full-size road.
std::optional<GpuTex> reduced_guided_fit(Engine& engine, gpu::CommandEncoder& encoder,
                                         const GpuTex& map, const GpuTex& picture, float radius,
                                         float eps);
// One pass into a new Rgba16Float pool target of the source's size.
GpuTex run_sized_pass(Engine& engine, gpu::CommandEncoder& encoder, std::string_view name,
                      std::string_view body, const GpuTex& source, const GpuTex* aux1,
                      const GpuTex* aux2, const GpuTex* aux3, const PassUniforms& uniforms);
// A premultiplied picture with its uncovered parts filled from around them,
// into a width x height target.
GpuTex fill_from_around(Engine& engine, gpu::CommandEncoder& encoder, const GpuTex& source,
                        uint32_t width, uint32_t height, float radius);

}  // namespace quenlory
