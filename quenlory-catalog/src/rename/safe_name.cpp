// Text made safe as a file name on every platform the catalog travels to.
#include <string_view>

#include "catalog/rename.h"
#include "text_util.h"

namespace quenlory::rename {

namespace {

bool forbidden(char c) {
  return static_cast<unsigned char>(c) < 0x20 ||
         std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
}

// Pieces between runs of Unicode white space, joined by one blank.
std::string collapse_spaces(std::string_view s) {
  std::string out;
  bool gap = false;
  for (size_t i = 0; i < s.size();) {
    char32_t c = 0;
    size_t n = utf8_decode(s, i, c);
    const bool space = n != 0 && is_unicode_space(c);
    if (n == 0) n = 1;
    if (space) {
      gap = true;
    } else {
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out.append(s.substr(i, n));
    }
    i += n;
  }
  return out;
}

}  // namespace

std::string safe_name(std::string_view text) {
  std::string replaced(text);
  for (auto& c : replaced) {
    if (forbidden(c)) c = '-';
  }
  std::string out = collapse_spaces(replaced);
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  return std::string(text::trim(out));
}

}  // namespace quenlory::rename
