// Erase-patch PNG files: the pixels the erase tool paints over a rectangle,
// with their coverage, behind a small header row.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/linear_image.h"

namespace quenlory {

struct ErasePatch {
  std::vector<float> values;  // RGBA: linear 0..64 in R, G, B; coverage in A
  uint32_t frame_width = 0, frame_height = 0;
  uint32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
};

namespace patch {

CodecResult<void> write_patch_png(const std::string& path, const ErasePatch& patch);
CodecResult<ErasePatch> read_patch_png(const std::string& path);

// Display-encoded sRGB (through the filmic curve when `scene_referred`) back
// to linear Rec.2020.
std::array<float, 3> display_to_working(bool scene_referred, float r, float g, float b);

}  // namespace patch
}  // namespace quenlory
