// Recipe changes shared by the command line and the agent server.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "contract/json.h"
#include "contract/presets.h"
#include "contract/recipe.h"
#include "contract/result.h"

namespace quenlory {

// Merges `params` into the first unmasked edit of `tool` in the recipe's own
// edits (enabling it), or appends a new edit; refuses a tool the table lacks
// with "unknown tool \"{}\"".
Result<void, std::string> set_tool_params(Recipe& recipe, std::string_view tool,
                                          const ParamMap& params);

// The first built-in preset whose id, else name, equals `text` ignoring ASCII case.
std::optional<Preset> find_preset(std::string_view text);

// The recipe becomes the preset blended in at `strength` percent.
void blend_preset_into(Recipe& recipe, const Preset& preset, double strength);

namespace app_tools {
// The built-in presets as [{"group","id","name","sets":[tool ids]}].
JsonValue list_presets();
}  // namespace app_tools

}  // namespace quenlory
