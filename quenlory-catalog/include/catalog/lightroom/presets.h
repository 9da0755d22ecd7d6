// Lightroom and Camera Raw preset files (.xmp, .lrtemplate, and other files
// carrying an XMP packet) to a named recipe without crop.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/lightroom/crs.h"
#include "contract/recipe.h"
#include "contract/result.h"

namespace quenlory::lightroom::presets {

inline constexpr std::string_view kDefaultName = "Imported preset";
inline constexpr std::string_view kNoSettings = "This file has no Lightroom Develop settings.";

struct ImportedPreset {
  std::string name;
  Recipe recipe;
  std::vector<std::string> notes;
};

// The whole file read and converted; the error is the user-facing text.
Result<ImportedPreset, std::string> import_preset_file(const std::filesystem::path& path);

// None when the text holds no Camera Raw setting; the name may be empty.
std::optional<ImportedPreset> parse_lr_xmp_preset(std::string_view text);
// None when no non-empty settings table is found.
std::optional<ImportedPreset> parse_lrtemplate_preset(std::string_view text);

// Camera Raw settings of XMP text (attributes and elements); the first
// occurrence of a name wins. Linear in the text's length.
crs::CrsSettings crs_from_xmp(std::string_view text);
// The first "<x:xmpmeta" ... "</x:xmpmeta>" packet in the bytes, as UTF-8.
std::optional<std::string> embedded_xmp(std::string_view bytes);
// The texts of the rdf:li items, trimmed and unescaped.
std::vector<std::string> list_items(std::string_view text);
// "$$$/Some/Key=Name" becomes "Name".
std::string clean_name(std::string_view name);

}  // namespace quenlory::lightroom::presets
