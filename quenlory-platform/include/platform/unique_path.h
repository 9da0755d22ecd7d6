// Output names that never replace an existing file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "contract/result.h"

namespace quenlory::platform {

// The first of "stem.ext", "stem-2.ext", "stem-3.ext", ... in `folder` that
// does not exist, reserved by creating it exclusively (an empty file the
// caller then writes over or removes).
Result<std::filesystem::path, std::string> reserve_unique_path(const std::filesystem::path& folder,
                                                               std::string_view stem,
                                                               std::string_view ext);

}  // namespace quenlory::platform
