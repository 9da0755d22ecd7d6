// The undo trail of the active photo: the recipe it was opened with, at most
// 80 recorded steps and the cursor of the step in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "contract/recipe.h"

namespace quenlory {

struct Step {
  std::string label;
  Recipe recipe;   // the whole recipe after the change
  int64_t at = 0;  // milliseconds since the Unix epoch, 0 before it
};

struct UndoTrail {
  static constexpr size_t kMaxSteps = 80;

  Recipe base;
  std::vector<Step> steps;  // oldest first
  size_t cursor = 0;        // steps applied; 0 is the base

  // The recipe at cursor value c (the base for 0).
  const Recipe& recipe_at(size_t c) const;
  // Records a step when the recipe differs from the one at the cursor; the
  // redo tail is dropped and the oldest step folds into the base past 80.
  bool commit(const std::string& label, int64_t at, const Recipe& recipe);
  // Starts again from the recipe of a newly opened photo.
  void restart(const Recipe& recipe);
};

// Milliseconds since the Unix epoch by the wall clock, 0 before it.
int64_t wall_clock_ms();

}  // namespace quenlory
