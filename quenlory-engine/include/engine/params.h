// Reading an edit's parameters for the passes: numbers, percentages, points,
// colours, choices and booleans, each with a fallback when the key is
// missing or holds another JSON kind.
#pragma once

#include <array>
#include <initializer_list>
#include <string_view>

#include "contract/tools.h"

namespace quenlory::params {

// Any JSON number as a float, else the fallback.
float num(const ParamMap& p, std::string_view key, float fallback = 0);
// num / 100.
float pct(const ParamMap& p, std::string_view key, float fallback = 0);
// [x, y]: a non-number x gives 0.5, a missing or non-number y the fallback's y;
// a missing key, a non-array or an empty array the whole fallback.
std::array<float, 2> point(const ParamMap& p, std::string_view key, std::array<float, 2> fallback);
// A "#rrggbb" text as linear RGB; a missing key or non-text reads the fallback text.
std::array<float, 3> colour(const ParamMap& p, std::string_view key, std::string_view fallback);
// The index of the text among the options (exact match), else `otherwise`.
float choice(const ParamMap& p, std::string_view key,
             std::initializer_list<std::string_view> options, float otherwise = 0);
// True only for the JSON boolean true.
bool is_true(const ParamMap& p, std::string_view key);
// True only for the JSON boolean false.
bool is_false(const ParamMap& p, std::string_view key);
// The text, or the empty text when missing or not text.
std::string_view text(const ParamMap& p, std::string_view key);

}  // namespace quenlory::params
