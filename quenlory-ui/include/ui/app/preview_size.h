// Sizes of the active photo's renders: the preview fitted to 1800 pixels (or
// 8192 at 1:1) and never scaled up, and the small render read back for the
// histogram and the coach.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "contract/recipe.h"

namespace quenlory {

std::pair<uint32_t, uint32_t> preview_size(uint32_t source_width, uint32_t source_height,
                                           const Geometry& geometry, bool crop_mode,
                                           bool fit_to_window);
// The preview size times min(256 / long side, 1), at least 16 on each side.
std::pair<uint32_t, uint32_t> histogram_size(uint32_t width, uint32_t height);

namespace masks_ui {
// The mask of the target edit (layers' edits included) or layer, if it has one.
std::optional<Mask> mask_of(const Recipe& recipe, const std::string& id, bool layer);
}  // namespace masks_ui

}  // namespace quenlory
