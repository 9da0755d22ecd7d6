// UTF-8 helpers; case mapping goes through ICU's root locale.
#include "text_util.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace quenlory::text {

// Walks backwards one scalar at a time and returns a length in bytes, not characters: a three-byte
// space followed by a blank gives 4.
size_t space_run_before(std::string_view s, size_t end) {
  size_t i = end;
  while (i > 0) {
    // Step back to the start of the previous scalar.
    size_t j = i - 1;
    while (j > 0 && i - j < 4 && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) --j;
    char32_t c;
    // The decoded length must equal the bytes stepped over, so a stray or cut sequence ends the
    // run instead of being taken as space.
    if (utf8_decode(s, j, c) != i - j || !is_unicode_space(c)) break;
    i = j;
  }
  return end - i;
}

std::string_view trim_end(std::string_view s) {
  return s.substr(0, s.size() - space_run_before(s, s.size()));
}

// The result is a view into s, so the string behind it must outlive it.
std::string_view trim(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    char32_t c;
    const size_t n = utf8_decode(s, i, c);
    if (n == 0 || !is_unicode_space(c)) break;
    i += n;
  }
  return trim_end(s.substr(i));
}

// Pure ASCII text skips ICU.
std::string to_lower(std::string_view s) {
  bool ascii = true;
  for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return ascii_lower(s);
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// Bytes outside A to Z stay as they are, including those of multi-byte characters.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The mapped text may be longer than the original character, as "ß" becomes "SS", so the result is
// joined from two parts rather than changed in place.
std::string upper_first(std::string_view s) {
  if (s.empty()) return {};
  char32_t c;
  size_t n = utf8_decode(s, 0, c);
  // An undecodable first byte is taken as one unit.
  if (n == 0) n = 1;
  std::string first;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(n)))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(first);
  return first + std::string(s.substr(n));
}

size_t char_count(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    const size_t n = utf8_decode(s, i, c);
    // An undecodable byte counts as one character, which also keeps the loop moving.
    i += n ? n : 1;
    ++count;
  }
  return count;
}

std::string_view file_stem(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace quenlory::text
