// Strict UTF-8 decoding, validation and lossy repair.
#include "contract/utf8.h"

namespace quenlory {

// Returns the bytes used, or 0 for a malformed sequence, leaving `out` unchanged. The caller must
// ensure i < s.size(). For C3 A9, the lead gives 3 and the next byte 0x29, so c = 3 * 64 + 0x29 =
// 0xE9 and the result is 2.
size_t utf8_decode(std::string_view s, size_t i, char32_t& out) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t len = 0;
  char32_t c = 0;
  if (b < 0x80) {
    out = b;
    return 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    c = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    c = b & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) return 0;
    c = (c << 6) | (cb & 0x3F);
  }
  // Rejects overlong forms, surrogates and values past U+10FFFF. Two-byte forms need no minimum
  // check since a lead of 0xC2 already starts at 0x80.
  if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF)) {
    return 0;
  }
  out = c;
  return len;
}

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    const size_t n = utf8_decode(s, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    const size_t n = utf8_decode(s, i, c);
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      // Advances one byte per failure, so a cut-off E2 82 yields two replacement characters.
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Empty text is blank; malformed text is not.
bool is_blank(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    char32_t c = 0;
    const size_t n = utf8_decode(s, i, c);
    if (n == 0 || !is_unicode_space(c)) return false;
    i += n;
  }
  return true;
}

}  // namespace quenlory
