// A framing that moves every point of the active photo: its right half,
// turned a quarter.
#pragma once

#include "engine/geometry.h"
#include "ui/app/app.h"

namespace quenlory::test_ui {

// Sets that framing on the recipe; gives where the source point (x, y) then
// stands in the framed picture.
inline geometry::Point frame_turned_half(QuenloryApp& app, float x, float y) {
  Geometry g;
  g.crop = {0.5f, 0, 0.5f, 1};
  g.quarter = 1;
  app.recipe.geometry = g;
  const LinearImage& img = *app.active_image->second;
  return geometry::source_to_out(g, img.width, img.height, x, y);
}

}  // namespace quenlory::test_ui
