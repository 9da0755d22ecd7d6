// What each pass of the guided map filter draws when it is drawn only near a
// matte's edges: the rebuild its own rectangles, each earlier pass also every
// texel a later one reads beside them. The band flags are 0 beyond the
// rebuild's, so those texels read only their own.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/engine.h"

namespace quenlory {

// Pixel rectangles of the w x h picture (coef and fit in texels of the
// half-height targets, two rows a texel); `flat` is the rest of the
// rebuild, where the map is laid as it is.
struct GuideAreas {
  std::vector<gpu::PixelRect> out, coef, fit, across, pair, flat;
};

// Tile rows a band of tile_runs.
inline constexpr uint32_t kRunBand = 4;

// The cells of a gw x gh grid within dx columns and dy rows of a set one.
std::vector<uint8_t> dilated_cells(std::span<const uint8_t> cells, uint32_t gw, uint32_t gh,
                                   uint32_t dx, uint32_t dy);

// The runs of columns with a set cell (with none, when not `set`) in each
// band of kRunBand rows of the grid, in texels of a w x h target whose
// cells are tw x th texels: the runs of both kinds cover the target once.
std::vector<gpu::PixelRect> tile_runs(std::span<const uint8_t> cells, uint32_t gw, uint32_t gh,
                                      bool set, uint32_t tw, uint32_t th, uint32_t w, uint32_t h);

// The areas around the tiles whose rebuild flag is set (`cells`, one byte a
// tile of kBandTile pixels, gw x gh), each widened by whole tiles: bands of
// tile rows cut into runs of tiles, none of one pass overlapping.
GuideAreas guide_areas_of_tiles(std::span<const uint8_t> cells, uint32_t gw, uint32_t gh,
                                uint32_t w, uint32_t h, uint32_t rf);

}  // namespace quenlory
