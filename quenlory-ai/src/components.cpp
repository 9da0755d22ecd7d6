// Grouping of set cells by flooding from each unvisited cell with a stack.
#include "components.h"

#include <algorithm>
#include <cstring>

namespace quenlory::ai {

void components(std::span<const uint8_t> set, size_t width, size_t height,
                const std::function<bool(const std::vector<size_t>&)>& take) {
  std::vector<uint8_t> seen(width * height, 0);
  std::vector<size_t> group, stack;
  const size_t n = width * height;
  for (size_t seed = 0; seed < n; ++seed) {
    // Runs of unset cells are passed over eight at a time.
    for (uint64_t word = 0; seed + 8 <= n; seed += 8) {
      std::memcpy(&word, &set[seed], sizeof word);
      if (word != 0) break;
    }
    if (seed >= n) break;
    if (!set[seed] || seen[seed]) continue;
    group.clear();
    stack.assign(1, seed);
    seen[seed] = 1;
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      group.push_back(i);
      const size_t x = i % width, y = i / width;
      for (size_t ny = y > 0 ? y - 1 : 0; ny <= std::min(y + 1, height - 1); ++ny)
        for (size_t nx = x > 0 ? x - 1 : 0; nx <= std::min(x + 1, width - 1); ++nx) {
          const size_t j = ny * width + nx;
          if (set[j] && !seen[j]) {
            seen[j] = 1;
            stack.push_back(j);
          }
        }
    }
    if (!take(group)) return;
  }
}

}  // namespace quenlory::ai
