// Which paths the program opens when they arrive as arguments, from a second
// launch or from the file manager: existing photo, RAW and video files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quenlory {

// The canonical path of an existing regular file of a photo kind; nothing
// for folders, missing files and other kinds.
std::optional<std::filesystem::path> resolve_open_path(const std::string& text);

}  // namespace quenlory
