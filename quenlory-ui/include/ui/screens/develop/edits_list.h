// The edits list of the develop screen: one row per edit of the active
// recipe with its switch, name, summary and move and delete buttons.
#pragma once

#include <cstddef>
#include <string>

#include "contract/recipe.h"

namespace quenlory::edits_list {

// How the edit differs from its tool's defaults: "+25", "0.0 · 2",
// "2 curves", "3", "On", or empty.
std::string edit_summary(const Edit& edit);
// Moves one edit; false when nothing moved.
bool move_edit(Recipe& recipe, std::size_t from, std::size_t to);

}  // namespace quenlory::edits_list
