// Brush strokes on the processor: reading stroke lists from parameters,
// painting them into an 8-bit raster, and the process-wide raster cache.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/mask.h"
#include "contract/tools.h"

namespace quenlory {

// The strokes under `key`; anything that does not read as a list of stroke
// objects gives none, and strokes without points are dropped.
std::vector<Stroke> strokes_param(const ParamMap& params, std::string_view key);

namespace assets_gpu {

// One byte a pixel, rows packed.
std::vector<uint8_t> rasterize_brush(const std::vector<Stroke>& strokes, uint32_t width,
                                     uint32_t height);
// The raster of a W x H picture: at most 2048 on the long side, at least 32 a side.
std::pair<uint32_t, uint32_t> brush_raster_size(uint32_t width, uint32_t height);
// Hash of the raster size and everything of the strokes that paints.
uint64_t brush_key(const std::vector<Stroke>& strokes, uint32_t width, uint32_t height);
// The raster from the cache of the last eight, painted on a miss.
std::shared_ptr<const std::vector<uint8_t>> cached_brush_raster(const std::vector<Stroke>& strokes,
                                                                uint32_t width, uint32_t height);

}  // namespace assets_gpu
}  // namespace quenlory
