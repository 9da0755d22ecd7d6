// A typed text without the spaces, tabs and line ends around it.
#pragma once

#include <string>

namespace quenlory {

inline std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

}  // namespace quenlory
