// The spot search: sensor dust spots and power lines found on a working
// copy of the photo, with the small routines both searches share.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ai/runtime.h"

namespace quenlory::ai::spots {

// Three sRGB-encoded floats per pixel, 0..1, row-major.
struct WorkImage {
  std::vector<float> rgb;
  uint32_t width = 0;
  uint32_t height = 0;
};

// One search's result, at the working size; maps hold 0 or 255.
struct Spots {
  GrayMap dust;
  uint32_t dust_count = 0;
  GrayMap wires;
  uint32_t wire_count = 0;
};

// The q-quantile of at most about 50,000 evenly sampled values; 0 for none.
float quantile(std::span<const float> values, float q);
// Every set pixel of a 0/255 map grown into a square of the given radius.
void grow(std::vector<uint8_t>& map, uint32_t width, uint32_t height, uint32_t radius);

// A found component: its pixels (indices, the first in row-major order)
// and its bounding box.
struct Blob {
  std::vector<size_t> pixels;
  uint32_t minc = 0, maxc = 0, minr = 0, maxr = 0;
};

// True when the spot darkens its wide surroundings nearly alike in every
// channel. `sharp`, `wide`: three floats per pixel.
bool dust_colour_ok(std::span<const float> sharp, std::span<const float> wide, const Blob& blob);

// What the surroundings test reads.
struct DustContext {
  std::span<const float> sharp_luma;
  uint32_t width = 0, height = 0;
  const std::vector<float>* sky = nullptr;  // none: no sky map
  std::span<const uint8_t> wires;
  float s = 1;  // the working picture's long side / 2000
};
// True when the spot is deep against a quiet, even ring of surroundings,
// with no stalk below it and no ground next to a sky spot.
bool dust_context_ok(const DustContext& context, const Blob& blob);

// The luminance both searches read.
std::vector<float> luma_of(std::span<const float> rgb, uint32_t width, uint32_t height);

// What the dust search reads of the picture alone, made before the sky map
// is known: one scale's contrast, whether its surroundings are quiet and
// their noise level, for each of the four scales.
struct DustScale {
  std::vector<float> contrast;
  std::vector<uint8_t> quiet;
  float noise = 0;
};
struct DustPrep {
  std::vector<float> luma, sharp_luma, texture;
  float base = 0;
  std::array<DustScale, 4> scales;
};
DustPrep prepare_dust(std::vector<float> luma, uint32_t width, uint32_t height);

// Dust spots at four sizes; the map and the number of spots.
std::pair<GrayMap, uint32_t> find_dust(const WorkImage& picture, const DustPrep& prep,
                                       const std::vector<float>* sky,
                                       std::span<const uint8_t> wires);
// The same with the line map asked for when first read: `wires` is called
// at most once, before the first spot's surroundings are judged, and its
// map must outlive the call.
std::pair<GrayMap, uint32_t> find_dust(const WorkImage& picture, const DustPrep& prep,
                                       const std::vector<float>* sky,
                                       const std::function<std::span<const uint8_t>()>& wires);
std::pair<GrayMap, uint32_t> find_dust(const WorkImage& picture, const std::vector<float>* sky,
                                       std::span<const uint8_t> wires);

// The ridge pixels of the line search, read of the picture alone.
struct WirePrep {
  std::vector<uint8_t> ridges;
  uint32_t width = 0, height = 0;
};
WirePrep prepare_wires(std::span<const float> luma, uint32_t width, uint32_t height);

// Thin dark lines inside the sky, grown; the map and the number of lines.
std::pair<GrayMap, uint32_t> find_wires(const WirePrep& prep, const std::vector<float>& sky);
std::pair<GrayMap, uint32_t> find_wires(const WorkImage& picture, const std::vector<float>& sky);

// Lines when there is a sky map, then dust with the line map.
Spots spots_of(const WorkImage& picture, const WirePrep& wires, const DustPrep& dust,
               const std::vector<float>* sky);
Spots spots_of(const WorkImage& picture, const std::vector<float>* sky);

}  // namespace quenlory::ai::spots
