// What a recipe needs before it renders (AI maps, face landmarks, named
// assets), where a named asset is found, and loading it into the inputs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codecs/lut.h"
#include "contract/recipe.h"

namespace quenlory {

enum class AssetKind : uint8_t { Sky, Picture, Lut, Gain, Patch, Profile };

struct RecipeNeeds {
  std::vector<std::pair<AssetKind, std::string>> assets;  // each pair once, in the order found
  std::vector<Aux> aux;                                   // each kind once, never landmarks
  bool needs_landmarks = false;
};

namespace needs {

RecipeNeeds recipe_needs(const Recipe& recipe);

// (name, path) of the asset: a listed name, the first of its list for the
// empty name, a gain, patch or object mask file inside the AI results
// folder, or a picture, profile, LUT or sky the user picked; none otherwise.
std::optional<std::pair<std::string, std::filesystem::path>> resolve_asset(
    const BuiltinAssets& assets, AssetKind kind, std::string_view name);

}  // namespace needs
}  // namespace quenlory
