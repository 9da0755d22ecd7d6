// UTF-8 checks for text that arrives from the system.
#pragma once

#include <string>
#include <string_view>

namespace quenlory {

bool is_valid_utf8(std::string_view s);

// Invalid sequences replaced by U+FFFD.
std::string lossy_utf8(std::string_view s);

}  // namespace quenlory
