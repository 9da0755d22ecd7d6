// The values of the name-template tokens for one photo.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "contract/api.h"

namespace quenlory::rename {

// What the tokens read: the photo, its place in the list and its capture
// time in the computer's time zone (none when undated).
struct NameSubject {
  const Photo& photo;
  uint64_t index = 0;
  std::optional<std::tm> local;
};

std::optional<std::tm> local_capture_time(const Photo& photo);

// Decimal digits with an optional leading '+'; none for anything else and on
// overflow.
std::optional<uint64_t> whole_number(std::string_view s);

// The value of the lower-cased token name, or none when it is no token.
std::optional<std::string> token_value(std::string_view name,
                                       std::span<const std::string_view> args,
                                       const NameSubject& subject);

}  // namespace quenlory::rename
