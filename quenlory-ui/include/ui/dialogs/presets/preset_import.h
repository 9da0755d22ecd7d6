// Preset files in and out of the user presets store: this program's preset
// files and Lightroom presets imported, one preset exported to a file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ui/dialogs/presets/user_presets.h"

namespace quenlory::preset_import {

// Whether the file name's extension is "qpreset" in any letter case.
bool is_preset_file(const std::filesystem::path& path);

struct Outcome {
  std::vector<std::string> added;     // names, in the order added
  std::vector<std::string> features;  // not brought over, sorted, no repeats
  std::vector<std::string> failures;  // "{path}: {message}" or the importer's text
  // The status text to set; none leaves it alone. A failed store write keeps
  // its own text here, never "Added ...".
  std::optional<std::string> status;
  // The report window's text: the failures, a blank line between two.
  std::optional<std::string> report;
};

// Each file in turn into the store, the store saved after every addition.
Outcome import_files(const std::vector<std::filesystem::path>& paths,
                     user_presets::Loaded<UserPreset>& store,
                     const std::filesystem::path& store_path);

// Writes the one preset's preset file through a temporary file; gives
// "Preset file saved: {}" or "The preset file could not be saved: {}".
std::string export_preset(const std::filesystem::path& path, const std::string& name,
                          const std::string& group, const Recipe& recipe);

}  // namespace quenlory::preset_import
