// One file to the freedesktop Trash through GIO.
#pragma once

#include <filesystem>
#include <string>

#include "contract/result.h"

namespace quenlory::platform {

// Moves the file to the user's Trash (its .trashinfo names the old path);
// the error is GIO's description.
Result<void, std::string> trash_file(const std::filesystem::path& path);

}  // namespace quenlory::platform
