// Presets: named looks made of a few tools with their values and an optional
// base look, and the list of built-in presets the program ships with.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "contract/json.h"
#include "contract/recipe.h"
#include "contract/result.h"

namespace quenlory {

struct Preset {
  std::string id;  // lower-case words joined by hyphens ("film-linen")
  std::string name;
  std::string group;
  // Only its profile, profileAsset, profileName and edits are ever applied.
  Recipe recipe;
};

namespace presets {

// One entry of the built-in list as its JSON text gives it.
struct Raw {
  std::string id;
  std::string name;
  std::string group;
  std::optional<Profile> profile;                       // absent means standard
  std::vector<std::pair<std::string, ParamMap>> tools;  // tool id and params, in edit order
};

// An object {"id", "name", "group", "profile"?, "tools"} or the array of those
// five values; objects must come from a parse that refuses repeated keys.
Result<Raw, std::string> read_raw(const JsonValue& entry);

// The built-in presets in their listed order; built on the first call from
// any thread, then shared read-only.
const std::vector<Preset>& builtin_presets();

}  // namespace presets
}  // namespace quenlory
