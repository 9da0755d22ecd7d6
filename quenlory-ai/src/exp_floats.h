// The exponential of many floats at once, bit for bit as std::exp gives
// each of them.
#pragma once

#include <span>

namespace quenlory::ai {

// out[i] = std::exp(x[i]); out holds at least as many values as x.
void exp_floats(std::span<const float> x, std::span<float> out);
// True when exp_floats takes the eight-at-a-time road on this processor.
bool exp_floats_wide();

}  // namespace quenlory::ai
