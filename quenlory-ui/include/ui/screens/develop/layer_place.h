// Placing picture layers over the photo: hit-testing the outline, corners
// and turning knob, one drag step, and making new layers.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "contract/recipe.h"

namespace quenlory::layer_place {

// The photo's rectangle on the canvas, in screen points.
struct PhotoRect {
  float x = 0, y = 0, w = 0, h = 0;
};

enum Grab : int8_t { kNothing = -1, kBody = 0, kCorner = 1, kKnob = 2 };

struct Outline {
  std::array<float, 2> centre{};
  std::array<std::array<float, 2>, 4> corners{};  // top-left, top-right, bottom-right, bottom-left
  std::array<float, 2> knob{};
  float half_w = 0, half_h = 0;
};
// The layer's outline for a picture of tw x th pixels.
Outline outline(const Layer& layer, const PhotoRect& r, uint32_t tw, uint32_t th);

int8_t grab_at(const Layer& layer, const PhotoRect& r, uint32_t tw, uint32_t th, float px,
               float py);
void apply_drag(Layer& layer, int8_t grab, const PhotoRect& r, float from_x, float from_y,
                float to_x, float to_y);

Layer new_layer(LayerKind kind, std::string name, std::optional<std::string> asset);
// A picture layer named after the file's stem.
Layer picture_layer(const std::filesystem::path& path);

}  // namespace quenlory::layer_place
