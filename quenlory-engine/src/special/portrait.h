// The portrait chains (studio light, depth of field, background), the face
// and skin retouches, and what they share: face geometry, subject-depth
// statistics and the premultiply pass.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "engine/engine.h"
#include "engine/shaders.h"

namespace quenlory {
struct ClosingPass;
}

namespace quenlory::special {

struct Chain;

// Face measures in pixels of the working picture.
struct FaceGeom {
  std::array<float, 2> centre{}, axis{}, cheek_a{}, cheek_b{};
  float width = 0, height = 0;
  std::array<float, 3> iris_a{}, iris_b{}, eye_a{}, eye_b{};  // x, y, radius
};

// None for fewer than 478 points.
std::optional<FaceGeom> face_geom(const std::vector<std::array<float, 2>>& points, uint32_t W,
                                  uint32_t H);

// What near_blocks measures of a mask: its size (r), how far it falls
// below 1 (r), or the size of its largest colour part.
enum class NearOf { Value, BelowOne, Colour };
// Where a mask (sampled by uv on a W x H picture) is anything but 0 (or 1)
// near blocks of block x block pixels: a texel a block, r the largest
// measure within `inner` pixels of the block, g within `outer`.
GpuTex near_blocks(Engine& e, gpu::CommandEncoder& enc, const GpuTex& mask, uint32_t W, uint32_t H,
                   uint32_t block, float inner, float outer, NearOf of);
// The bokeh's reduction for a largest blur of R pixels: 1 to 8.
uint32_t bokeh_reduction(float R);
// What shrunk_pre_blur makes for sigmas up to 4, the picture blurred as its
// bilinear copy of w x h reads it, in two passes at the copy's width: across
// at the picture's height, then down.
GpuTex shrink_blurred(Engine& e, gpu::CommandEncoder& enc, const GpuTex& from, float sigma,
                      uint32_t w, uint32_t h);
// The same of premul_pass mode 2 of the picture by the matte and its wide
// blur, each texel weighed as the shrink reads it; weighed only near `near`
// (pixels of the picture that may read either above 0), when given, and
// with `near`, left 0 where it reads only pixels of `covered` (pixels whose
// matte is 1, so that they weigh 0).
GpuTex shrink_premul_blurred(Engine& e, gpu::CommandEncoder& enc, const GpuTex& from,
                             const GpuTex& matte, const GpuTex& wide,
                             const std::vector<gpu::PixelRect>* near, float sigma, uint32_t w,
                             uint32_t h, const std::vector<gpu::PixelRect>* covered = nullptr);

// `closing`, when given, may be drawn by the chain's last pass (Chain::closing).
GpuTex run_portrait_passes(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source,
                           const Edit& edit, const RenderInputs& in,
                           ClosingPass* closing = nullptr);
// everywhere: the dark circles' blurred picture is made for the face's whole
// reach, not only where it is read, and the pass runs every part its pieces
// may need in every block of them (the same picture, made the long way).
// With `closing` taken by its last pass the result is in closing->drawn and
// none is returned.
std::optional<GpuTex> run_face_pass(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source,
                                    const Edit& edit, const RenderInputs& in,
                                    bool everywhere = false, ClosingPass* closing = nullptr);
// "skin_final" that brings the fine blurs down from "skin_blur"'s packed
// blurs across (aux1, sigmas in p2.xy) and makes the detail and the base
// itself as "skin_high" and "skin_low" make them, with the local and wide
// skin colour (aux2, aux3) and the mask and spots (aux4).
shaders::Variant skin_final_with_layers();
// everywhere: the fine blurs work on every pixel, not only near the skin
// (the same picture, made the long way).
GpuTex run_skin_passes(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source, const Edit& edit,
                       const RenderInputs& in, bool everywhere = false,
                       ClosingPass* closing = nullptr);

// "p_premul" into a width x height target: mode 0 keeps the mask, 1 its
// complement, 2 the background with a margin from the wide mask.
GpuTex premul_pass(Engine& e, gpu::CommandEncoder& enc, uint32_t width, uint32_t height,
                   const GpuTex& source, const GpuTex& mask, const GpuTex* wide, float mode);
// "p_subj_depth" into a 1 x 1 target.
GpuTex subject_depth(Engine& e, gpu::CommandEncoder& enc, const GpuTex& depth, const GpuTex& matte);

// The chains, given a matte or depth map as each needs.
// everywhere: studio light works out its normals and lamps on every pixel,
// also where the matte is 0 (the same picture, made the long way).
GpuTex run_studio(Chain& c, const GpuTex* matte, const GpuTex* depth, bool everywhere = false);
// everywhere: the gather runs on every texel, also those the subject covers
// (the same picture, made the long way).
GpuTex run_bokeh(Chain& c, const GpuTex* matte, const GpuTex* depth, bool everywhere = false);
// everywhere: the feather's blur and the cut-out are drawn whole, not apart
// around the matte's edges (the same picture, made the long way).
GpuTex run_background(Chain& c, const GpuTex& matte, bool everywhere = false);

}  // namespace quenlory::special
