// The windows are separable: rows first, then columns, each a running
// count of the set cells in the window.
#include "binary_windows.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <memory>

namespace quenlory::ai {

namespace {

// Every cell becomes 1 when any (or every) cell of its window along the
// rows, then along the columns, is set.
void pass(std::vector<uint8_t>& map, size_t width, size_t height, size_t radius, bool every) {
  // Rows: a running count of set cells over [x - radius, x + radius].
  tbb::parallel_for(size_t(0), height, [&](size_t y) {
    uint8_t* row = &map[y * width];
    std::vector<uint8_t> in(row, row + width);
    size_t count = 0;
    for (size_t x = 0; x < std::min(width, radius); ++x) count += in[x] != 0;
    for (size_t x = 0; x < width; ++x) {
      if (x + radius < width) count += in[x + radius] != 0;
      if (x > radius) count -= in[x - radius - 1] != 0;
      const size_t lo = x > radius ? x - radius : 0, hi = std::min(x + radius, width - 1);
      row[x] = every ? count == hi - lo + 1 : count > 0;
    }
  });
  // Columns, in blocks of columns: the counts of the rows' results.
  constexpr size_t kBlock = 256;
  tbb::parallel_for(size_t(0), (width + kBlock - 1) / kBlock, [&](size_t b) {
    const size_t c0 = b * kBlock, n = std::min(kBlock, width - c0);
    std::vector<uint16_t> count(n, 0);
    std::vector<uint8_t> ring((radius + 1) * n);
    for (size_t y = 0; y < std::min(height, radius); ++y)
      for (size_t i = 0; i < n; ++i) count[i] += map[y * width + c0 + i];
    for (size_t y = 0; y < height; ++y) {
      uint8_t* row = &map[y * width + c0];
      if (y + radius < height) {
        const uint8_t* add = &map[(y + radius) * width + c0];
        for (size_t i = 0; i < n; ++i) count[i] += add[i];
      }
      uint8_t* slot = &ring[(y % (radius + 1)) * n];
      if (y > radius)
        for (size_t i = 0; i < n; ++i) count[i] -= slot[i];
      const size_t lo = y > radius ? y - radius : 0, hi = std::min(y + radius, height - 1);
      const uint16_t full = uint16_t(hi - lo + 1);
      std::copy_n(row, n, slot);
      for (size_t i = 0; i < n; ++i) row[i] = every ? count[i] == full : count[i] > 0;
    }
  });
}

// The same for windows up to kNear cells across either way: each cell's
// window combined straight from its neighbours, one offset at a time over
// a whole row, rows into a copy and then columns back.
constexpr size_t kNear = 16;

// out[x] = out[x] & at[x] (every) or | (any) for x < n. The count is a
// value of its own: stores through bytes could change anything else.
void combine(uint8_t* out, const uint8_t* at, size_t n, bool every) {
  if (every)
    for (size_t x = 0; x < n; ++x) out[x] &= at[x];
  else
    for (size_t x = 0; x < n; ++x) out[x] |= at[x];
}

void near_pass(std::vector<uint8_t>& map, size_t width, size_t height, size_t radius, bool every) {
  // Cells past the edge count as set for `every` and unset for `any`,
  // which is the window clipped to the map.
  const uint8_t outside = every ? 1 : 0;
  const auto rows = std::make_unique_for_overwrite<uint8_t[]>(map.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, height, 16), [&](const auto& r) {
    std::vector<uint8_t> in(width + 2 * radius, outside);
    for (size_t y = r.begin(); y < r.end(); ++y) {
      const uint8_t* row = &map[y * width];
      uint8_t* padded = &in[radius];
      for (size_t x = 0; x < width; ++x) padded[x] = row[x] != 0;
      uint8_t* out = &rows[y * width];
      std::copy_n(in.begin(), width, out);
      for (size_t d = 1; d <= 2 * radius; ++d) combine(out, &in[d], width, every);
    }
  });
  tbb::parallel_for(tbb::blocked_range<size_t>(0, height, 16), [&](const auto& r) {
    for (size_t y = r.begin(); y < r.end(); ++y) {
      const size_t lo = y > radius ? y - radius : 0, hi = std::min(y + radius, height - 1);
      uint8_t* out = &map[y * width];
      std::copy_n(&rows[lo * width], width, out);
      for (size_t yy = lo + 1; yy <= hi; ++yy) combine(out, &rows[yy * width], width, every);
    }
  });
}

}  // namespace

void window_any(std::vector<uint8_t>& map, size_t width, size_t height, size_t radius) {
  if (map.empty()) return;
  if (radius <= kNear)
    near_pass(map, width, height, radius, false);
  else
    pass(map, width, height, radius, false);
}

void window_all(std::vector<uint8_t>& map, size_t width, size_t height, size_t radius) {
  if (map.empty()) return;
  if (radius <= kNear)
    near_pass(map, width, height, radius, true);
  else
    pass(map, width, height, radius, true);
}

bool box_mean_is_exact(size_t radius, float one, float above) {
  const double cells = double(2 * radius + 1) * double(2 * radius + 1);
  const double step = double(one) / cells;
  const double room = std::min(double(above), 1.0 - double(above));
  return radius < 256 && step >= 1.02 * room;
}

}  // namespace quenlory::ai
