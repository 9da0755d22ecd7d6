// Uniforms of the last stage of a render: the profile look, the output
// colour space and encoding ("output", "raw_look"), and the mask overlay.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/pass_uniforms.h"

namespace quenlory::look {

// (look on, contrast, saturation, grey) of a profile code 0 ... 7; an
// unknown code looks like standard.
Vec4 profile_look(uint8_t profile);

// Rows of the matrix from linear Rec.2020 to an output space code 0 ... 4
// (sRGB, Display P3, Adobe RGB, ProPhoto RGB, Rec.2020), w = 0; unknown: sRGB.
std::array<Vec4, 3> output_rows(uint8_t space);

struct OutputChoice {
  uint8_t profile = 0;
  bool look_here = false;  // the profile look applies in this pass
  uint8_t space = 0;
  bool clip_warning = false;
  std::optional<float> split;
  bool linear_hdr = false;
  uint32_t dcp_size = 0;  // lattice size of the profile's DCP LUT, 0 when none
};

PassUniforms output_uniforms(const OutputChoice& c);
PassUniforms raw_look_uniforms(uint8_t profile, uint32_t dcp_size);

// The switches of the "output" body ("output" and "raw_look") for these
// uniforms: each takes out only what they leave off.
std::vector<std::string_view> output_switches(const PassUniforms& u);

// The default tint of the mask overlay.
inline constexpr std::array<float, 3> kOverlayColour{224 / 255.0f, 90 / 255.0f, 90 / 255.0f};
PassUniforms mask_overlay_uniforms(const std::optional<std::array<float, 3>>& colour,
                                   uint8_t style);

}  // namespace quenlory::look
