// Small UTF-8 helpers of the catalog: validity, lossy decoding, Unicode white
// space trimming and full Unicode case mapping.
#pragma once

#include <string>
#include <string_view>

#include "contract/utf8.h"

namespace quenlory::text {

using quenlory::is_unicode_space;
using quenlory::is_valid_utf8;
using quenlory::lossy_utf8;
// Trims Unicode white space at both ends (or one end).
std::string_view trim(std::string_view s);
std::string_view trim_end(std::string_view s);
// Length of the Unicode white space run that ends at `end`.
size_t space_run_before(std::string_view s, size_t end);
std::string to_lower(std::string_view s);
std::string ascii_lower(std::string_view s);
// The first character upper-cased, the rest unchanged.
std::string upper_first(std::string_view s);
// The file name before its last dot; the whole name without one or when the
// only dot is the first character.
std::string_view file_stem(std::string_view name);
// Number of Unicode scalar values.
size_t char_count(std::string_view s);

}  // namespace quenlory::text
