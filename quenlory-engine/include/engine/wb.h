// The white-balance model: black-body cone responses, the balance matrix of
// the temp and tint sliders, and the eyedropper's inverse.
#pragma once

#include <array>
#include <optional>
#include <utility>

namespace quenlory::wb {

inline constexpr double kMinKelvin = 2000;
inline constexpr double kMaxKelvin = 50000;

// (L, M, S) of a black body at T kelvin (clamped to the range), luminance 1.
std::array<double, 3> cones_of_light(double kelvin);
// Row-major 3 x 3 on linear Rec.2020: out = M x in.
std::array<float, 9> balance_matrix(double temp, double tint, double as_shot_kelvin);
// (temp, tint) that make the picked linear colour neutral, or none.
std::optional<std::pair<double, double>> solve_balance(const std::array<float, 3>& colour,
                                                       double as_shot_kelvin);

}  // namespace quenlory::wb
