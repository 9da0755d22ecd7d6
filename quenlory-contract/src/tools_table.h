// Helpers shared by the readers of the program's own data texts.
#pragma once

#include <string_view>

#include "contract/json.h"

namespace quenlory::tools {

// The program's data texts are constants; failing to read one is a fault of
// the build, so it stops the program with "{name} is valid".
[[noreturn]] void data_fault(std::string_view name);

// Parses one of the program's data texts, stopping on failure.
JsonValue parse_data_text(std::string_view text, std::string_view name,
                          JsonDuplicates duplicates = JsonDuplicates::KeepLast);

}  // namespace quenlory::tools
