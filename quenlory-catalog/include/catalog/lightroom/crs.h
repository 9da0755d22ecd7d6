// Camera Raw develop settings: the settings map read from Lightroom's Lua
// table text (or from XMP), and its conversion into a recipe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "contract/recipe.h"

namespace quenlory::lightroom::crs {

// A number (finite), a text (UTF-8), a boolean, or a flat list of numbers.
using CrsVal = std::variant<double, std::string, bool, std::vector<double>>;
using CrsSettings = std::unordered_map<std::string, CrsVal>;

// The text a table of anything but numbers reads as: "{…}".
inline constexpr std::string_view kOpaqueTable = "{\xE2\x80\xA6}";

// A decimal floating-point number (optional sign, digits with an optional
// point and fraction, optional exponent); none for anything else and for
// values that are not finite.
std::optional<double> read_decimal(std::string_view s);

struct ParsedValue {
  std::optional<CrsVal> value;  // none: the value could not be read
  size_t next = 0;              // just after what was read
};
// One value of the table text at byte `pos`.
ParsedValue parse_value(std::string_view text, size_t pos);
// The entries of the first table in the text; never fails.
CrsSettings crs_from_lua(std::string_view text);

// Setting readers: absent names and values of the wrong kind give nothing.
std::optional<double> num(const CrsSettings& s, const std::string& name);
std::optional<std::string> text(const CrsSettings& s, const std::string& name);
bool flag(const CrsSettings& s, const std::string& name);
// A tone curve as a JSON array of [x, y] points in 0..1; none when the
// setting is no usable curve or is the identity.
std::optional<JsonValue> curve(const CrsSettings& s, const std::string& name);
std::optional<JsonValue> curve_for(const CrsSettings& s, const std::string& suffix);

using ParamPairs = std::vector<std::pair<std::string, std::optional<JsonValue>>>;
// Appends an edit made from the pairs that have a value, unless it changes nothing.
void push_edit(std::vector<Edit>& edits, std::string_view tool, const ParamPairs& pairs);

struct Converted {
  Recipe recipe;
  std::vector<std::string> notes;  // features not brought over, in the order found
};
// The settings as a recipe; `with_crop` false leaves the frame whole.
Converted crs_to_recipe(const CrsSettings& settings, bool with_crop);

}  // namespace quenlory::lightroom::crs
