// 8-connected groups of set cells in a grid, for the erase and spot code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace quenlory::ai {

// Calls `take` with the cell indices of each group of non-zero cells, in the
// row-major order of the groups' first cells; the first index is that cell.
// Stops when `take` returns false.
void components(std::span<const uint8_t> set, size_t width, size_t height,
                const std::function<bool(const std::vector<size_t>&)>& take);

}  // namespace quenlory::ai
