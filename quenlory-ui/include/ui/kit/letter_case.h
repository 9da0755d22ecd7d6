// ASCII letters of a text in upper or lower case; other bytes unchanged.
#pragma once

#include <cctype>
#include <string>

namespace quenlory {

inline std::string upper_ascii(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

inline std::string lower_ascii(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace quenlory
