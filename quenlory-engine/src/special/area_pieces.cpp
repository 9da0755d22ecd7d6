// Cutting a drawn area into rectangles by the parts of a pass.
#include "special/area_pieces.h"

#include <algorithm>

namespace quenlory::special {

namespace {
// Splits an area into a grid along the part rectangles' edges, then merges cells again where the
// same parts apply. Because each edge inside the area is a cut, a cell lies either wholly inside a
// part or wholly outside it, which is what this test relies on.
bool inside(uint32_t a0, uint32_t a1, uint32_t b, uint32_t size) {
  return b <= a0 && a1 <= b + size;
}
}  // namespace

std::vector<AreaPiece> split_area(const gpu::PixelRect& area, std::span<const PartRect> parts) {
  std::vector<AreaPiece> out;
  if (area.width == 0 || area.height == 0) return out;
  const uint32_t x0 = area.x, x1 = area.x + area.width, y0 = area.y, y1 = area.y + area.height;
  std::vector<uint32_t> xs{x0, x1}, ys{y0, y1};
  for (const PartRect& p : parts) {
    if (p.area.width == 0 || p.area.height == 0) continue;
    // Clamping keeps cuts within the area: for x from 0 to 100, a part at 30 of width 200 cuts at
    // 30 and 100. Duplicates are removed below, so no cell is empty.
    xs.push_back(std::clamp(p.area.x, x0, x1));
    xs.push_back(std::clamp(p.area.x + p.area.width, x0, x1));
    ys.push_back(std::clamp(p.area.y, y0, y1));
    ys.push_back(std::clamp(p.area.y + p.area.height, y0, y1));
  }
  for (auto* v : {&xs, &ys}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  // The pieces of the band above, to be grown down when a band cuts alike.
  size_t above = 0;
  for (size_t j = 0; j + 1 < ys.size(); ++j) {
    std::vector<AreaPiece> band;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      uint32_t bits = 0;
      for (const PartRect& p : parts)
        if (p.area.width && p.area.height && inside(xs[i], xs[i + 1], p.area.x, p.area.width) &&
            inside(ys[j], ys[j + 1], p.area.y, p.area.height))
          bits |= p.part;
      // Cells that no part covers are kept with bits 0, so the pieces still cover the whole area.
      if (!band.empty() && band.back().parts == bits)
        band.back().area.width = xs[i + 1] - band.back().area.x;
      else
        band.push_back({{xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]}, bits});
    }
    // Bands match only if they have the same number of pieces with equal parts, x and width.
    const bool alike = out.size() - above == band.size() &&
                       std::equal(band.begin(), band.end(), out.begin() + std::ptrdiff_t(above),
                                  [](const AreaPiece& a, const AreaPiece& b) {
                                    return a.parts == b.parts && a.area.x == b.area.x &&
                                           a.area.width == b.area.width;
                                  });
    if (alike && j > 0) {
      // Every piece of a band has the same height, so the first one's serves for all.
      for (size_t k = above; k < out.size(); ++k) out[k].area.height += band[0].area.height;
      continue;
    }
    above = out.size();
    out.insert(out.end(), band.begin(), band.end());
  }
  return out;
}

}  // namespace quenlory::special
