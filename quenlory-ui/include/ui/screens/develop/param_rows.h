// What the parameter rows of a tool need beyond a plain slider: which rows
// apply to the chosen blur or background variant, the tonal zones of the
// colour-harmony sliders, colour texts and the grey-world white balance.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "contract/json.h"

namespace quenlory::param_rows {

bool param_shown(std::string_view tool, const ParamMap& params, std::string_view name);
bool blur_param_shown(std::string_view type, std::string_view name);
bool background_param_shown(std::string_view mode, std::string_view name);

// Zone 0 shadows, 1 midtones, 2 highlights, and the slider's axis label.
std::optional<std::pair<int, std::string_view>> harmony_zone(std::string_view name);

using Rgb = std::array<uint8_t, 3>;
// "#rrggbb" in either case, blanks and leading "#" ignored.
std::optional<Rgb> hex_to_rgb(std::string_view text);
// "#" and six lower-case hexadecimal digits.
std::string rgb_to_hex(const Rgb& rgb);

// The white-balance "temp" and "tint" after a grey-world estimate on an
// RGBA 8-bit preview; none with fewer than 16 usable pixels.
std::optional<std::pair<double, double>> auto_balance(std::span<const uint8_t> rgba, double temp,
                                                      double tint);

}  // namespace quenlory::param_rows
