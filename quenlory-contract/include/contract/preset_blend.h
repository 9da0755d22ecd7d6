// Applying a preset's recipe to a photo's recipe at a strength in percent.
#pragma once

#include <string_view>

#include "contract/json.h"
#include "contract/recipe.h"

namespace quenlory::presets {

// A new recipe with the preset's enabled edits of known tools merged in or
// appended and its profile taken over; `strength` is bounded to 0..150
// (100 applies the preset fully). `recipe` is not changed.
Recipe blend_preset(const Recipe& recipe, const Recipe& preset, double strength);

// One tool's parameters moved from `current` towards `preset` by `factor`
// (0..1.5): numbers blended, snapped to their step, clamped and rounded to
// four decimals; everything else taken from the preset.
ParamMap blend_params(std::string_view tool, const ParamMap& current, const ParamMap& preset,
                      double factor);

}  // namespace quenlory::presets
