// White-balance presets: the light sources of the preset menu, a preset's
// kelvin as the white-balance tool's `temp` for the photo at hand, and the
// preset that a `temp` and `tint` match.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quenlory::wb {

struct Preset {
  std::string_view key;
  std::string_view label;
  std::optional<double> kelvin;  // none for "As shot"
  double tint = 0;
};

inline constexpr std::array<Preset, 7> kPresets{{
    {"asshot", "As shot", std::nullopt, 0},
    {"daylight", "Daylight", 5200.0, 0},
    {"cloudy", "Cloudy", 6000.0, 0},
    {"shade", "Shade", 7000.0, 0},
    {"tungsten", "Tungsten", 2850.0, 0},
    {"fluorescent", "Fluorescent", 4000.0, 14},
    {"flash", "Flash", 5500.0, 0},
}};

// `temp` is a shift of t + 0.00038 t^3 mireds from the as-shot temperature.
double temp_for(double kelvin, double as_shot_kelvin);
// The matching preset's label, or "Custom".
std::string preset_label(double temp, double tint, double as_shot_kelvin);

}  // namespace quenlory::wb
