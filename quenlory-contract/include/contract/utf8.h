// UTF-8 text that arrives from the system and from files: strict decoding of
// one scalar value, validity, lossy repair and Unicode white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenlory {

// Decodes the scalar value at byte `i` into `out`; gives its length in bytes,
// or 0 when the bytes there are not valid UTF-8 (overlong forms, surrogates
// and values above U+10FFFF included).
size_t utf8_decode(std::string_view s, size_t i, char32_t& out);

bool is_valid_utf8(std::string_view s);

// Invalid bytes replaced by U+FFFD, one for each byte.
std::string lossy_utf8(std::string_view s);

// Unicode White_Space: ASCII controls, NEL, no-break and typographic spaces.
bool is_unicode_space(char32_t c);

// Empty, or nothing but Unicode white space; invalid bytes are not space.
bool is_blank(std::string_view s);

}  // namespace quenlory
