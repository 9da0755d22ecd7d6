// Found spots to erase strokes: a dab per dust spot and a stroke along each
// long power-line piece.
#pragma once

#include <vector>

#include "ai/runtime.h"
#include "contract/mask.h"

namespace quenlory::ai::spots_marks {

inline constexpr size_t kMaxStrokes = 600;

// Strokes over the marked (128 or more) 4 x 4 cells of a spot map, points
// as fractions of its size, at most 600. `lines`: the map holds power lines.
std::vector<Stroke> strokes_of(const GrayMap& map, bool lines);

}  // namespace quenlory::ai::spots_marks
