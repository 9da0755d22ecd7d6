// Tool selection by group or search, and the edits a tool card writes.
#include <cctype>
#include <cmath>

#include "ui/screens/develop/tool_cards.h"

namespace quenlory::edit_panels {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Trims white space at both ends and lowers the rest, so "  Blur " becomes "blur". Input of blanks
// alone gives an empty key, which tool_shown and enlarge_shown take as no search.
std::string search_key(std::string_view typed) {
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!typed.empty() && blank(typed.front())) typed.remove_prefix(1);
  while (!typed.empty() && blank(typed.back())) typed.remove_suffix(1);
  return lower(typed);
}

// A search ignores the group, so matches come from the whole table. Only the tool's text is
// lowered here; the caller must pass a key already in lower case.
bool tool_shown(const ToolDef& tool, std::string_view search, std::uint8_t group) {
  if (search.empty()) return tool.group == group;
  return lower(tool.id + " " + tool.label + " " + tool.code).find(search) != std::string::npos;
}

bool enlarge_shown(std::string_view search, std::uint8_t group) {
  if (search.empty()) return group == 4;
  // The key must lie inside one of these words: "scale" matches, "enlarge photo" does not.
  for (std::string_view word : {"enlarge", "upscale", "ai enlarge"})
    if (word.find(search) != std::string_view::npos) return true;
  return false;
}

// Gives the index of the first edit made by this tool. It holds only until an edit is inserted or
// erased.
std::optional<std::size_t> tool_edit(const Recipe& recipe, std::string_view tool) {
  for (std::size_t i = 0; i < recipe.edits.size(); ++i)
    if (recipe.edits[i].tool == tool) return i;
  return std::nullopt;
}

// Replaces the parameters as a whole, without merging, and turns a switched-off edit back on.
std::string store_params(Recipe& recipe, const ToolDef& tool, ParamMap params) {
  if (auto i = tool_edit(recipe, tool.id)) {
    recipe.edits[*i].params = std::move(params);
    recipe.edits[*i].enabled = true;
  } else {
    recipe.edits.push_back(Edit::make(tool.id, std::move(params)));
  }
  return tool.label;
}

// Switching off a tool that has no edit changes nothing and leaves created false.
std::string switch_tool(Recipe& recipe, const ToolDef& tool, bool on, bool& created) {
  created = false;
  if (auto i = tool_edit(recipe, tool.id)) {
    recipe.edits[*i].enabled = on;
  } else if (on) {
    recipe.edits.push_back(Edit::make(tool.id, tools::defaults(tool.id)));
    created = true;
  }
  return tool.label;
}

// An empty result tells the caller that there was no edit to remove.
std::optional<std::string> reset_tool(Recipe& recipe, const ToolDef& tool) {
  auto i = tool_edit(recipe, tool.id);
  if (!i) return std::nullopt;
  recipe.edits.erase(recipe.edits.begin() + static_cast<std::ptrdiff_t>(*i));
  return "Reset " + tool.label;
}

// An existing edit is returned as it is, even when switched off.
std::size_t mask_edit(Recipe& recipe, const ToolDef& tool) {
  if (auto i = tool_edit(recipe, tool.id)) return *i;
  recipe.edits.push_back(Edit::make(tool.id, tools::defaults(tool.id)));
  return recipe.edits.size() - 1;
}

std::string camera_note(double kelvin) {
  // Rounds to the nearest ten: 5476 / 10 is 547.6, which becomes 548 and shows as 5480 K.
  return "Camera: " + std::to_string(std::lround(kelvin / 10) * 10) + " K";
}

}  // namespace quenlory::edit_panels
