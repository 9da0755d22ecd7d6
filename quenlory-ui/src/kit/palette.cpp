// The two constant colour tables and their conversion to the toolkit's
// straight-alpha colours.
#include "ui/kit/palette.h"

#include <cmath>

namespace quenlory::theme {
namespace {

// Builds two compile-time palettes from hex literals whose colour channels are already multiplied
// by alpha, and hands them out by reference. A palette colour passes through col(), which divides
// alpha back out and packs the result. col4() and with_alpha() both start from that packed value,
// so the conversion sits in one place.
constexpr Rgba hex(uint32_t rgb, uint8_t a = 255) {
  return Rgba{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), a};
}

constexpr Palette kDark{
    hex(0x141414),      hex(0x161616),      hex(0x1C1C1C), hex(0x242424),      hex(0x2C2C2C),
    hex(0x363636),      hex(0x171717),      hex(0x2A2A2A), hex(0x333333),      hex(0x292929),
    hex(0x262626),      hex(0x333333),      hex(0x474747), hex(0xE6E6E6),      hex(0xA3A3A3),
    hex(0x8A8A8A),      hex(0x595959),      hex(0xC2C2C2), hex(0x3AB5A8),      hex(0x4DC4B8),
    hex(0x081918, 36),  hex(0x1A514C, 115), hex(0x0E0E0E), hex(0x4CAF72),      hex(0xE05A5A),
    hex(0xD99B38),      hex(0x4A90E2),      hex(0xE05A5A), hex(0x7C2D2D, 148), hex(0x2D653F, 140),
    hex(0x30568B, 158), hex(0x515151, 92),  hex(0x2E2E2E), hex(0x363636),      hex(0x8C8C8C),
    hex(0x666666),      hex(0xE6E6E6),      hex(0x141414),
};

constexpr Palette kLight{
    hex(0xDCDCDC),      hex(0xE5E5E5),      hex(0xEFEFEF), hex(0xE4E4E4),      hex(0xD9D9D9),
    hex(0xCCCCCC),      hex(0xF7F7F7),      hex(0xDDDDDD), hex(0xD1D1D1),      hex(0xDCDCDC),
    hex(0xDCDCDC),      hex(0xCCCCCC),      hex(0xB0B0B0), hex(0x1A1A1A),      hex(0x525252),
    hex(0x616161),      hex(0x999999),      hex(0x383838), hex(0x0F7067),      hex(0x0B5C54),
    hex(0x020D0C, 30),  hex(0x062F2C, 108), hex(0xFFFFFF), hex(0x1D7A42),      hex(0xBD2E2E),
    hex(0x946200),      hex(0x1F64B5),      hex(0xBD2E2E), hex(0x6D1D1D, 142), hex(0x134723, 132),
    hex(0x163A72, 148), hex(0x0E0E0E, 82),  hex(0xCCCCCC), hex(0xC7C7C7),      hex(0x666666),
    hex(0x8C8C8C),      hex(0x1F1F1F),      hex(0xEFEFEF),
};

// Alpha 0 returns 0 early, which also avoids the division. For hex(0x081918, 36) the red channel 8
// becomes 8 * 255 / 36 = 56.67, rounded to 57.
uint8_t unmultiply(uint8_t c, uint8_t a) {
  if (a == 0) return 0;
  // A channel larger than its alpha would give more than 255 and wrap in the cast, so it is capped
  // first.
  const long v = std::lround(c * 255.0 / a);
  return uint8_t(v > 255 ? 255 : v);
}

}  // namespace

const Palette& dark_palette() { return kDark; }
const Palette& light_palette() { return kLight; }

ImU32 col(Rgba c) {
  return IM_COL32(unmultiply(c.r, c.a), unmultiply(c.g, c.a), unmultiply(c.b, c.a), c.a);
}

ImVec4 col4(Rgba c) { return ImGui::ColorConvertU32ToFloat4(col(c)); }

// The colour is divided by its own alpha before the new alpha replaces it, so changing opacity
// leaves the hue alone. A colour with alpha 0 turns black here.
ImU32 with_alpha(Rgba c, uint8_t alpha) {
  return (col(c) & ~IM_COL32_A_MASK) | (ImU32(alpha) << IM_COL32_A_SHIFT);
}

}  // namespace quenlory::theme
