/*
 * Turns the flagged tiles of a guided filter into the rectangles its passes draw. The work goes
 * backwards from the rebuild: each earlier pass gets the later one's cells widened by that one's
 * reads, by turns down and across. Each grid of cells is then cut into runs, clipped to the
 * target's size.
 */
#include "lib/guide_areas.h"

#include <algorithm>

#include "lib/guide_bands.h"

namespace quenlory {

namespace {
using Cells = std::vector<uint8_t>;
}  // namespace

// Spreads along the rows, then spreads that result down the columns, so a set cell fills a whole
// rectangle, corners included. The tests before subtracting keep the unsigned indices from
// wrapping at the left and top edges.
Cells dilated_cells(std::span<const uint8_t> c, uint32_t gw, uint32_t gh, uint32_t dx,
                    uint32_t dy) {
  Cells across(c.size(), 0), out(c.size(), 0);
  for (uint32_t y = 0; y < gh; ++y)
    for (uint32_t x = 0; x < gw; ++x)
      if (c[size_t(y) * gw + x])
        for (uint32_t u = x > dx ? x - dx : 0; u <= std::min(x + dx, gw - 1); ++u)
          across[size_t(y) * gw + u] = 1;
  for (uint32_t y = 0; y < gh; ++y)
    for (uint32_t x = 0; x < gw; ++x)
      if (across[size_t(y) * gw + x])
        for (uint32_t v = y > dy ? y - dy : 0; v <= std::min(y + dy, gh - 1); ++v)
          out[size_t(v) * gw + x] = 1;
  return out;
}

std::vector<gpu::PixelRect> tile_runs(std::span<const uint8_t> c, uint32_t gw, uint32_t gh,
                                      bool set, uint32_t tw, uint32_t th, uint32_t w, uint32_t h) {
  std::vector<gpu::PixelRect> out;
  for (uint32_t b = 0; b < gh; b += kRunBand) {
    const uint32_t e = std::min(b + kRunBand, gh);
    const uint32_t y0 = std::min(b * th, h), y1 = std::min(e * th, h);
    if (y1 <= y0) continue;
    for (uint32_t x = 0; x < gw;) {
      // With `set` false this is true only for a column with no set cell in the band, so each
      // column belongs to exactly one kind.
      const auto any = [&](uint32_t at) {
        bool some = false;
        for (uint32_t y = b; y < e; ++y) some = some || c[size_t(y) * gw + at];
        return some == set;
      };
      if (!any(x)) {
        ++x;
        continue;
      }
      uint32_t z = x + 1;
      while (z < gw && any(z)) ++z;
      const uint32_t x0 = std::min(x * tw, w), x1 = std::min(z * tw, w);
      if (x1 > x0) out.push_back({x0, y0, x1 - x0, y1 - y0});
      x = z;
    }
  }
  return out;
}

GuideAreas guide_areas_of_tiles(std::span<const uint8_t> cells, uint32_t gw, uint32_t gh,
                                uint32_t w, uint32_t h, uint32_t rf) {
  const uint32_t t = kBandTile, hp = (h + 1) / 2;
  // Whole tiles beside: the reads across reach rf texels, those down rf
  // rows beyond a pair of rows.
  const uint32_t dx = (rf + t - 1) / t, dy = (rf + 1 + t - 1) / t;
  const Cells out(cells.begin(), cells.end());
  // Tiles are widened whole: at rf 16 a read across stays within 1 tile, but one down, a row
  // longer, takes 2.
  const Cells coef = dilated_cells(out, gw, gh, 0, dy);
  const Cells fit = dilated_cells(coef, gw, gh, dx, 0);
  const Cells across = dilated_cells(fit, gw, gh, 0, dy);
  const Cells pair = dilated_cells(across, gw, gh, dx, 0);
  GuideAreas a;
  a.out = tile_runs(out, gw, gh, true, t, t, w, h);
  a.flat = tile_runs(out, gw, gh, false, t, t, w, h);
  // Half-height targets hold a tile's 16 rows in 8 texels.
  a.coef = tile_runs(coef, gw, gh, true, t, t / 2, w, hp);
  a.fit = tile_runs(fit, gw, gh, true, t, t / 2, w, hp);
  a.across = tile_runs(across, gw, gh, true, t, t, w, h);
  a.pair = tile_runs(pair, gw, gh, true, t, t, w, h);
  return a;
}

}  // namespace quenlory
