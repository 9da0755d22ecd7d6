// The per-user private folder for the program's own temporary files and its
// instance socket: $XDG_RUNTIME_DIR when it is set and ours, else a 0700
// folder "quenlory-<uid>" in the system temporary folder.
#pragma once

#include <filesystem>
#include <string>

#include "contract/result.h"

namespace quenlory::platform {

// Creates the folder when needed; refuses one that is a link, is not ours or
// is open to others.
Result<std::filesystem::path, std::string> private_dir();

// Creates `path` exclusively (O_EXCL, no link followed) with mode 0600 and
// returns its open descriptor.
Result<int, std::string> create_exclusive(const std::filesystem::path& path);

}  // namespace quenlory::platform
