// The pure geometry behind the crop panel and the crop overlay: ratios, side
// swaps, quarter turns, moving and resizing the crop, and the two picture
// analyses of the straight preview (auto level and crop suggestions).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contract/recipe.h"
#include "engine/geometry.h"

namespace quenlory::crop_math {

using Rect = geometry::Rect;

// Width over height in displayed pixels; none for a free aspect. A part of
// "a:b" counts only when it reads whole as a finite number above 0.
std::optional<float> ratio_of(std::string_view aspect, const Geometry& g, uint32_t w, uint32_t h);
Geometry with_ratio(const Geometry& g, uint32_t w, uint32_t h, std::string_view aspect);
Geometry swap_ratio(const Geometry& g, uint32_t w, uint32_t h);
// direction +1 turns right (clockwise), -1 left.
Geometry turn(const Geometry& g, int direction);
Rect reach(const Geometry& g, uint32_t w, uint32_t h, const Rect& from, const Rect& to);
Rect move_crop(const Geometry& g, uint32_t w, uint32_t h, const Rect& crop, float dx, float dy);
Rect size_crop(const Geometry& g, uint32_t w, uint32_t h, const Rect& crop, int handle_x,
               int handle_y, float dx, float dy);

// Tilt of the dominant straight lines of an RGBA 8-bit picture, degrees
// rounded to 0.01; none when no clear line is found.
std::optional<float> find_tilt(std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                               float max_angle);

struct Suggestion {
  std::string ratio;
  std::string reason;
  Rect crop{};
};

// None for an "original" candidate wider than 0.97 (the uncropped photo).
std::optional<Suggestion> drop_near_original(Suggestion s);

// Up to three crops of the preview, best first; the photo's size and
// geometry decide what lies inside the turned photo.
std::vector<Suggestion> suggest_crops(std::span<const uint8_t> rgba, uint32_t width,
                                      uint32_t height, const Geometry& g, uint32_t photo_width,
                                      uint32_t photo_height);

}  // namespace quenlory::crop_math
