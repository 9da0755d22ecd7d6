// Tool edits and preset lookup for the command line and the agent server.
#include "app/cli_recipe.h"

#include "contract/preset_blend.h"
#include "contract/tools.h"

namespace quenlory {

namespace {

// Changes recipes by tool name or by preset, and lists the built-in presets as JSON. Tool edits
// are merged into an existing unmasked edit where there is one, and presets are looked up by id or
// name, ignoring ASCII case, before being blended in.
bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

Result<void, std::string> set_tool_params(Recipe& recipe, std::string_view tool,
                                          const ParamMap& params) {
  // An unknown tool is refused before the recipe is touched, so a failed call leaves it unchanged.
  if (!tools::find_tool(tool)) return err("unknown tool \"" + std::string(tool) + "\"");
  for (Edit& e : recipe.edits) {
    // Masked edits are passed over, so only the first unmasked edit of the tool is updated.
    if (e.tool != tool || e.mask) continue;
    // New values are laid over a copy of the old ones, so parameters the caller leaves out keep
    // their values, and clean_params sees the full set.
    ParamMap merged = e.params;
    for (const auto& [key, value] : params) merged.set(key, value);
    e.params = tools::clean_params(tool, merged);
    // Setting values also turns a disabled edit back on.
    e.enabled = true;
    return {};
  }
  recipe.edits.push_back(Edit::make(tool, params));
  return {};
}

// Id and name are tested together for each preset in list order, so an earlier preset's name wins
// over a later one's id. The result is a copy.
std::optional<Preset> find_preset(std::string_view text) {
  for (const Preset& p : presets::builtin_presets())
    if (equals_ascii_ci(p.id, text) || equals_ascii_ci(p.name, text)) return p;
  return std::nullopt;
}

void blend_preset_into(Recipe& recipe, const Preset& preset, double strength) {
  recipe = presets::blend_preset(recipe, preset.recipe, strength);
}

namespace app_tools {

JsonValue list_presets() {
  JsonValue::Array out;
  for (const Preset& p : presets::builtin_presets()) {
    JsonValue::Array sets;
    // One tool name goes in per edit, so a tool that a preset uses twice is listed twice.
    for (const Edit& e : p.recipe.edits) sets.emplace_back(e.tool);
    out.emplace_back(JsonObject{
        {"group", p.group}, {"id", p.id}, {"name", p.name}, {"sets", JsonValue(std::move(sets))}});
  }
  return JsonValue(std::move(out));
}

}  // namespace app_tools
}  // namespace quenlory
