// A picture's 8-bit display values without a power per channel: the byte
// that LinearImage::to_srgb_u8 gives for a linear value, read from a table
// of the values where each byte begins.
#pragma once

#include <cstdint>
#include <vector>

namespace quenlory {
struct LinearImage;
}

namespace quenlory::ai::display {

// The sRGB-encoded byte of one linear Rec.709 value, as to_srgb_u8 makes it.
uint8_t encode_byte(float linear);

// The picture's display RGB, three values 0..1 per pixel: each the byte of
// to_srgb_u8 divided by 255.
std::vector<float> unit_rgb(const LinearImage& picture);

}  // namespace quenlory::ai::display
