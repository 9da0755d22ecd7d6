// Square windows over maps of set and unset cells: whether any or every
// cell of each cell's window (clipped to the map) is set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quenlory::ai {

// Each cell becomes 1 when a cell within `radius` in both directions is
// non-zero, else 0.
void window_any(std::vector<uint8_t>& map, size_t width, size_t height, size_t radius);
// Each cell becomes 1 when every cell within `radius` is non-zero, else 0.
void window_all(std::vector<uint8_t>& map, size_t width, size_t height, size_t radius);

// True when a box mean of radius `radius` over cells of 0 and `one`,
// compared with `above`, tells exactly whether any cell of the window is
// set (`above` near 0) or every one is (`above` near 1): a single cell
// moves the mean by at least one / (2 radius + 1)^2, which must clear the
// distance to `above` with room for the rounding of the sums.
bool box_mean_is_exact(size_t radius, float one, float above);

}  // namespace quenlory::ai
