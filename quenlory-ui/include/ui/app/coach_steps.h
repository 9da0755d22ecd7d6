// The coach's colour-cast step: a balance edit proposed when the small
// preview leans warm, cool, green or magenta.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "ai/coach.h"

namespace quenlory::coach_steps {

std::optional<coach::CoachSuggestion> cast_step(std::span<const uint8_t> rgba, uint32_t width,
                                                uint32_t height, double temp, double tint);

}  // namespace quenlory::coach_steps
