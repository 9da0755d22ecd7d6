// The geometry mapping on the CPU, the twin of the "fetch_geo" pass: output
// positions to source positions and back, and keeping a crop inside the
// straightened photo. All positions are normalised, (0, 0) top-left.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "engine/pass_uniforms.h"

namespace quenlory::geometry {

// The numbers of a recipe's geometry that the mapping reads.
struct GeoParams {
  std::array<float, 4> crop{0, 0, 1, 1};  // x, y, w, h
  float angle = 0;                        // degrees
  uint32_t quarter = 0;                   // quarter turns, used modulo 4
  bool flip_x = false;
  bool flip_y = false;
  float vertical = 0;  // perspective, -100 ... 100
  float horizontal = 0;
  float scale_x = 0;  // stretch, -100 ... 100
};

using Rect = std::array<float, 4>;  // x, y, w, h
using Point = std::pair<float, float>;

// The four blocks g0 ... g3 of "fetch_geo" (its p0 ... p3).
std::array<Vec4, 4> pack_blocks(const GeoParams& g, uint32_t source_width, uint32_t source_height);
// geo_map of the shader on the packed blocks.
Point map_blocks(const std::array<Vec4, 4>& blocks, float u, float v);

Point out_to_source(const GeoParams& g, uint32_t source_width, uint32_t source_height, float u,
                    float v);
Point source_to_out(const GeoParams& g, uint32_t source_width, uint32_t source_height, float x,
                    float y);
// The candidate crop lies inside the turned photo (1e-4 tolerance).
bool inside(const GeoParams& g, uint32_t source_width, uint32_t source_height, const Rect& rect);
// Shrinks the crop about its centre, keeping its aspect, until it is inside.
Rect settle(const GeoParams& g, uint32_t source_width, uint32_t source_height, const Rect& rect);

}  // namespace quenlory::geometry
