// The user's own presets and favourites beside the catalog, and turning a
// preset into edits of the active photo at a strength.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "contract/mask.h"
#include "contract/recipe.h"
#include "contract/result.h"
#include "ui/dialogs/presets/store_file.h"

namespace quenlory {

struct UserPreset {
  std::string id;
  std::string name;
  std::string category;
  Recipe recipe;

  bool operator==(const UserPreset&) const = default;
};

// The last preset applied and what it was applied to.
struct PresetApplication {
  std::string name;
  Recipe preset;  // the photo-ready copy that was blended
  Recipe base;
  Recipe result;
  std::int64_t photo = 0;

  // In force while `photo` is active and its recipe is still `result`.
  bool in_force(std::optional<std::int64_t> active, const Recipe& recipe) const {
    return active && *active == photo && recipe == result;
  }
};

namespace masks_ui {
// A copy for another edit or photo: fresh node ids, object pictures dropped.
Mask mask_for_other(const Mask& mask);
}  // namespace masks_ui

namespace user_presets {

std::filesystem::path presets_path(const std::filesystem::path& catalog);
std::filesystem::path favorites_path(const std::filesystem::path& catalog);

// The store's text: an array of {id, name, category, recipe}, two-space
// pretty. Reading refuses the whole text at its first problem.
Result<std::vector<UserPreset>, std::string> read_presets(std::string_view text);
std::string write_presets(const std::vector<UserPreset>& presets);
Result<std::vector<std::string>, std::string> read_favorites(std::string_view text);
std::string write_favorites(const std::vector<std::string>& ids);

template <typename T>
using Loaded = store_file::Loaded<T>;
Loaded<UserPreset> load_presets(const std::filesystem::path& path);
Loaded<std::string> load_favorites(const std::filesystem::path& path);

// Write the list; gives the status text to show: empty on plain success,
// "The old presets file could not be read; it was kept as {}" when an
// unreadable file was put aside, "Presets could not be saved: {}" (or
// "Favorites could not be saved: {}") on failure.
std::string save_presets(Loaded<UserPreset>& store, const std::filesystem::path& path);
std::string save_favorites(Loaded<std::string>& store, const std::filesystem::path& path);

// Removes every copy of a listed id, else appends it.
void toggle_favorite(std::vector<std::string>& ids, const std::string& id);
// Removes every preset with the id.
void remove_preset(std::vector<UserPreset>& presets, const std::string& id);

UserPreset preset_of(const std::string& name, const std::string& category, const Recipe& recipe);
Recipe for_photo(const Recipe& recipe);

// "Preset: {name} {amount} %", the amount rounded half away from zero.
std::string apply_label(const std::string& name, double amount);

// One application of a preset to the active photo.
struct Applied {
  Recipe recipe;  // the new active recipe
  std::string label;
  std::optional<PresetApplication> application;
};
// Blends `preset` (already photo-ready) into `base` at `amount` percent
// (absent counts as 100).
Applied apply_at_amount(const std::string& name, const Recipe& preset, const Recipe& base,
                        std::optional<double> amount, std::optional<std::int64_t> active);
// Blends a user or built-in preset into the active recipe, replacing the
// last application while it is in force.
Applied apply(const std::string& name, const Recipe& recipe, const Recipe& active_recipe,
              const std::optional<PresetApplication>& last, std::optional<double> amount,
              std::optional<std::int64_t> active);
// The recipe before the last application, when it is in force ("Preset removed").
std::optional<Recipe> removed(const std::optional<PresetApplication>& last,
                              const Recipe& active_recipe, std::optional<std::int64_t> active);

}  // namespace user_presets
}  // namespace quenlory
