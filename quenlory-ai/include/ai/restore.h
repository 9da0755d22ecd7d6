// Old-photo repair on display-encoded RGB (interleaved floats 0..1, changed
// in place): thin damage replaced by a directional median, faded tones
// stretched and cast removed, and the Lab recombination of AI colorize.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quenlory::ai::restore {

// The number of repaired pixels; strength 0..1 (above 1 counts as 1).
size_t remove_damage(std::span<float> rgb, uint32_t width, uint32_t height, float strength);
void repair_fading(std::span<float> rgb);

// Median of the 2 radius + 1 samples along the step, coordinates clamped.
std::vector<float> directional_median(std::span<const float> luma, uint32_t width, uint32_t height,
                                      uint32_t radius, int dx, int dy);

// CIE L*a*b* (D65 white) to sRGB-encoded values clamped to 0..1.
std::array<float, 3> lab_to_srgb(float l, float a, float b);
// Each pixel keeps its own lightness and takes a and b bilinearly from the
// two 512 x 512 planes.
void merge_colors(std::span<float> rgb, uint32_t width, uint32_t height,
                  std::span<const float> luminance, std::span<const float> planes);
// 0.2126, 0.7152, 0.0722 of the sRGB-decoded channels.
std::vector<float> linear_luminance(std::span<const float> rgb);

}  // namespace quenlory::ai::restore
