// Colour temperature of a camera's as-shot white balance.
#pragma once

#include <optional>

namespace quenlory::whitepoint {

// wb: red, green, blue multipliers; xyz_to_cam: row-major 3 x 3.
std::optional<float> as_shot_kelvin(const float wb[3], const float xyz_to_cam[9]);

// Correlated colour temperature, rounded to a multiple of 10 K.
std::optional<float> kelvin_of_xyz(double x, double y, double z);

}  // namespace quenlory::whitepoint
