// The SQL targets of the number and text fields of smart-album rules.
#pragma once

#include <optional>
#include <string_view>

namespace quenlory::smart {

std::optional<std::string_view> number_target(std::string_view field);
std::optional<std::string_view> text_target(std::string_view field);

}  // namespace quenlory::smart
