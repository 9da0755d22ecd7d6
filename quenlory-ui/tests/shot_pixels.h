// Pixel counts of headless pictures.
#pragma once

#include <cstdlib>

#include "png_picture.h"
#include "ui/kit/palette.h"

namespace quenlory::test_png {

// Pixels within `tol` of the colour in the box (the whole picture by default).
inline size_t count(const Picture& s, Rgba c, int tol, uint32_t x0 = 0, uint32_t y0 = 0,
                    uint32_t x1 = 0, uint32_t y1 = 0) {
  if (!x1) x1 = s.width;
  if (!y1) y1 = s.height;
  size_t n = 0;
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) {
      const Rgba v = s.at(x, y);
      n += std::abs(v.r - c.r) <= tol && std::abs(v.g - c.g) <= tol && std::abs(v.b - c.b) <= tol;
    }
  return n;
}

}  // namespace quenlory::test_png
