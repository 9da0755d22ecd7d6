// Records of the recipe store: labelled history entries and named snapshots.
#pragma once

#include <cstdint>
#include <string>

#include "contract/recipe.h"

namespace quenlory {

struct HistoryEntry {
  std::int64_t id = 0;
  std::string label;
  std::int64_t at = 0;
  Recipe recipe;
};

struct SnapshotEntry {
  std::int64_t id = 0;
  std::string name;
  std::int64_t at = 0;
  Recipe recipe;
};

}  // namespace quenlory
