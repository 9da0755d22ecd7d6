// app-settings.json beside the catalog: a JSON object whose key `updates`
// switches the automatic update check; other keys are kept as they are.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "contract/json.h"

namespace quenlory::updates {

// "<catalog folder>/app-settings.json", or "./app-settings.json".
std::filesystem::path settings_path(const std::filesystem::path& catalog);

// The file's members; empty for a missing, unreadable or non-object file.
JsonObject read_settings(const std::filesystem::path& path);

// `updates` when it is a boolean, else true.
bool updates_on(const std::filesystem::path& path);

// Rewrites the file with `updates` set, through a temporary file renamed
// into place. A file that exists but cannot be read as an object is left
// untouched; the error names the problem.
std::optional<std::string> set_updates_on(const std::filesystem::path& path, bool on);

}  // namespace quenlory::updates
