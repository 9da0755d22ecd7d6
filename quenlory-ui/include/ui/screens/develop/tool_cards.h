// The tools panel's choice of tools and what a tool card does to the active
// recipe: storing its working copy, switching, resetting and masking.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "contract/recipe.h"
#include "contract/tools.h"

namespace quenlory::edit_panels {

// The search text as the list compares it: trimmed and lower-cased.
std::string search_key(std::string_view typed);
// With a search: id, label and code contain it; without: the tool's group.
bool tool_shown(const ToolDef& tool, std::string_view search, std::uint8_t group);
bool enlarge_shown(std::string_view search, std::uint8_t group);

// The first edit of the tool.
std::optional<std::size_t> tool_edit(const Recipe& recipe, std::string_view tool);
// Writes the card's working copy into the tool's edit (made when missing)
// and switches it on; returns the undo label, the tool's label.
std::string store_params(Recipe& recipe, const ToolDef& tool, ParamMap params);
// The header switch; true in `created` when a new edit was appended.
std::string switch_tool(Recipe& recipe, const ToolDef& tool, bool on, bool& created);
// "Reset {}", or none when the tool has no edit.
std::optional<std::string> reset_tool(Recipe& recipe, const ToolDef& tool);
// The tool's edit for a mask, appended neutral when missing (no undo step).
std::size_t mask_edit(Recipe& recipe, const ToolDef& tool);
// "Camera: {} K", the as-shot kelvin to the nearest ten.
std::string camera_note(double kelvin);

}  // namespace quenlory::edit_panels
