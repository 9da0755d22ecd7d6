// Erase masks: the brush strokes of an erase edit rasterised into the map
// that the erase pipeline fills.
#pragma once

#include <cstdint>
#include <span>

#include "ai/runtime.h"
#include "contract/mask.h"

namespace quenlory::ai::erase {

// Hard, fully opaque discs along each stroke: 255 marked, 0 not; erase
// strokes rub earlier marks out. Only points, size and erase are read.
GrayMap stroke_mask(std::span<const Stroke> strokes, uint32_t width, uint32_t height);

}  // namespace quenlory::ai::erase
