// key=value words of `cli edit` read into an edit's parameter map.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/json.h"

namespace quenlory {

// A decimal 64-bit float as the command line writes it: optional sign,
// digits with an optional fraction, optional exponent, or the words inf,
// infinity and nan in any letter case.
std::optional<double> parse_cli_float(std::string_view text);

// Words without "=" are skipped; a number that is not finite becomes null;
// "true" and "false" become booleans; anything else stays text. A later word
// with the same key replaces the earlier value.
ParamMap parse_params(const std::vector<std::string>& words);

}  // namespace quenlory
