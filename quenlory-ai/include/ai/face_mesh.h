// Dense face meshes: 478 landmark points per face from the landmark model,
// measured on a crop placed by the detector and then on the first mesh.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ai/faces.h"
#include "ai/runtime.h"

namespace quenlory::ai {

struct LandmarkRun {
  Mesh points;  // picture pixels
  float score = 0;
};

namespace face_mesh {

inline constexpr size_t kPoints = 478;

// A 256 x 256 raster centred on (cx, cy), `side` picture pixels wide,
// its x axis along `angle`.
CropTransform crop(float cx, float cy, float side, float angle);
// The crop around a mesh, levelled by points 33 and 263.
CropTransform crop_around(const Mesh& mesh);
// The first 478 (x, y, z) triples placed on the picture.
Mesh map_points(std::span<const float> values, const CropTransform& crop);
// A probability stays; a value outside 0..1 is a logit.
float face_score(std::span<const float> values);
// Interleaved RGB 0..1 of the raster; black beyond a one-pixel margin.
std::vector<float> raster(const faces::Rgb& picture, const CropTransform& crop);

}  // namespace face_mesh
}  // namespace quenlory::ai
