// Moving files to the freedesktop Trash through GIO.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "contract/result.h"

namespace quenlory::platform {

// Moves each file to the Trash in order; stops at the first failure with
// GIO's description of it. Files moved before the failure stay in the Trash.
Result<void, std::string> move_to_trash(const std::vector<std::filesystem::path>& paths);

}  // namespace quenlory::platform
