// Panorama canvas: projection of the reference plane, canvas bounds, warping
// of every frame onto it, seams and the two-band blend.
#pragma once

#include <cstdint>
#include <vector>

#include "merge/panorama.h"

namespace quenlory {

namespace panorama {

struct PanoCanvas {
  double min_x = 0, min_y = 0;  // origin in projected units
  double scale = 1;             // canvas pixels per projected unit, at most 1
  uint32_t width = 0, height = 0;
  std::vector<float> pixels;  // RGBA
  std::vector<uint8_t> mask;  // 0 uncovered, 255 covered
};

struct WarpedLayer {
  std::vector<float> pixels;
  std::vector<uint8_t> mask;
};

PanoProjection resolve_projection(uint8_t projection, size_t frame_count);
// Reference plane to projected coordinates.
void project(PanoProjection p, double f, double x, double y, double& X, double& Y);

// An empty canvas around the projected outlines of all frames.
PanoCanvas make_canvas(const std::vector<LinearImage>& frames, const std::vector<Homography>& chain,
                       PanoProjection p, double f);
// Frame k resampled through g (canvas plane to frame pixels) onto the whole canvas.
WarpedLayer warp_rows(const LinearImage& frame, const Homography& g, PanoProjection p, double f,
                      const PanoCanvas& canvas);
// One seam column per canvas row between the columns first and last.
std::vector<uint32_t> find_seam(const PanoCanvas& canvas, const WarpedLayer& layer, uint32_t first,
                                uint32_t last);

// Projects, warps and blends all frames; NoOverlap for a frame that barely lands.
Result<PanoCanvas, MergeError> blend_frames(const std::vector<LinearImage>& frames,
                                            const std::vector<Homography>& chain, PanoProjection p);

}  // namespace panorama

namespace pano_blend {

// Rows [row0, row1) and columns [col0, col1) of a W x H picture.
struct Region {
  uint32_t row0, row1, col0, col1;
};

// Box mean of radius 8 over R, G, B, clipped at the border; alpha 1.
std::vector<float> low_pass(const std::vector<float>& rgba, uint32_t width, uint32_t height);
// The same, computed only inside `region` (zero elsewhere); equal values there.
std::vector<float> low_pass(const std::vector<float>& rgba, uint32_t width, uint32_t height,
                            const Region& region);
// Box mean of `channels` interleaved values per pixel, clipped at the border,
// computed inside `region` only.
std::vector<float> clipped_box(const std::vector<float>& values, uint32_t width, uint32_t height,
                               uint32_t channels, uint32_t stride, uint32_t radius,
                               const Region& region);

}  // namespace pano_blend
}  // namespace quenlory
