// Portrait maps: skin, eyes, lips and hair from the face parser, run on a
// crop around each face and on the whole picture, merged and refined.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ai/runtime.h"

namespace quenlory::ai {

namespace portrait {

// A face box as fractions of the picture.
struct Box {
  float x = 0, y = 0, w = 0, h = 0;
};
// Pixels of the guide.
struct Crop {
  size_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Crop&) const = default;
};

// Never empty: the whole picture when no face crop is usable.
std::vector<Crop> face_crops(const std::vector<Box>& boxes, size_t width, size_t height);

}  // namespace portrait

namespace models {

// Softmax over 19 class planes of n pixels: byte maps skin, eyes, lips, hair.
std::array<std::vector<uint8_t>, 4> face_parts(std::span<const float> values, size_t n);

}  // namespace models
}  // namespace quenlory::ai
