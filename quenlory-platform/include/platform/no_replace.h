// Moving a file to a new name without ever replacing a file already there.
#pragma once

#include <filesystem>
#include <string>

#include "contract/result.h"

namespace quenlory::platform {

// renameat2 with RENAME_NOREPLACE; where the file system lacks it, a hard
// link to the new name and removal of the old one. An existing target fails
// and nothing moves. The error is the system's text.
Result<void, std::string> rename_no_replace(const std::filesystem::path& from,
                                            const std::filesystem::path& to);

}  // namespace quenlory::platform
