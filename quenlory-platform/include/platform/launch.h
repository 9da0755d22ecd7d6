// Starting other programs without a shell: an executable with an argument
// list, or a .desktop entry through GIO, which expands its Exec line into one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "contract/result.h"

namespace quenlory::platform {

// Starts `program` (looked up on PATH when it holds no "/") with `args` and
// does not wait for it; the child is reaped when it ends. The error is the
// system's text.
Result<void, std::string> spawn_detached(const std::string& program,
                                         const std::vector<std::string>& args);

// Opens `file` with the application: a .desktop entry through GIO's launch,
// anything else as an executable given the file as its one argument.
Result<void, std::string> launch_with(const std::filesystem::path& app,
                                      const std::filesystem::path& file);

}  // namespace quenlory::platform
