// Unicode helpers of the edit-command parser: code points of UTF-8 text,
// their properties, lower-casing and trimming.
#pragma once

#include <string>
#include <string_view>

namespace quenlory::command::text {

// The code point starting at `i`, moving `i` past it; U+FFFD for a bad byte.
char32_t next(std::string_view s, std::size_t& i);

bool is_space(char32_t c);
bool is_alpha(char32_t c);
bool is_alnum(char32_t c);
inline bool is_cjk(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }
bool has_cjk(std::string_view s);
bool is_ascii(std::string_view s);

// Full Unicode lower-casing, independent of the locale.
std::string lower(std::string_view s);
// Without Unicode white space at either end.
std::string_view trim(std::string_view s);
void replace_all(std::string& s, std::string_view from, std::string_view to);
void append_utf8(std::string& out, char32_t c);

}  // namespace quenlory::command::text
