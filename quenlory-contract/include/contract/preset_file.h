// Preset files (.qpreset): presets carried from one installation to another
// as pretty-printed JSON with format "quenlory-preset", version 1.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contract/recipe.h"
#include "contract/result.h"

namespace quenlory::preset_file {

// One preset to write; only the recipe's edits and profile are written.
struct PresetSource {
  std::string_view name;
  std::string_view group;
  const Recipe& recipe;
};

// One preset as read: name and group trimmed and never empty; the recipe has
// version 2, the profile, the kept edits with fresh ids, nothing else.
struct PresetEntry {
  std::string name;
  std::string group;
  Recipe recipe;

  bool operator==(const PresetEntry&) const = default;
};

inline constexpr std::string_view kNotAPresetFile =
    "This is not a preset file. Choose a file exported from Quenlory Vesmire.";
inline constexpr std::string_view kNewerPresetFile =
    "This preset file comes from a newer version. Update Quenlory Vesmire and import it again.";

// The whole file as text; members of every object in ascending key order.
std::string write_presets(std::span<const PresetSource> presets);

// The usable presets in file order; entries and edits that cannot be used are
// left out silently. Fails only with kNotAPresetFile or kNewerPresetFile.
Result<std::vector<PresetEntry>, std::string> read_presets(std::string_view bytes);

}  // namespace quenlory::preset_file
