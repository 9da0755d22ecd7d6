// The undo trail's steps: commit with its redo tail and fold, and the restart.
#include "ui/app/undo_trail.h"

#include <chrono>

namespace quenlory {

// Position c is the state after c steps, with 0 meaning `base`. A position past the end gives the
// last step.
const Recipe& UndoTrail::recipe_at(size_t c) const {
  if (c == 0 || steps.empty()) return base;
  return steps[std::min(c, steps.size()) - 1].recipe;
}

// Returns false and leaves the trail as it is, redo steps included, when the recipe equals the
// current one.
bool UndoTrail::commit(const std::string& label, int64_t at, const Recipe& recipe) {
  if (recipe_at(cursor) == recipe) return false;
  const size_t n = std::min(cursor, steps.size());
  // A new change after an undo discards the steps beyond the cursor.
  steps.resize(n);
  steps.push_back(Step{label, recipe, at});
  // `n` is the count before the push, so the trail is now one over the limit. The oldest step
  // becomes the new base, and the later steps remain reachable.
  if (n >= kMaxSteps) {
    base = std::move(steps.front().recipe);
    steps.erase(steps.begin());
  }
  cursor = steps.size();
  return true;
}

void UndoTrail::restart(const Recipe& recipe) {
  base = recipe;
  steps.clear();
  cursor = 0;
}

int64_t wall_clock_ms() {
  using namespace std::chrono;
  const auto since = system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return duration_cast<milliseconds>(since).count();
}

}  // namespace quenlory
