// The develop canvas's arithmetic: fitting and zooming the rendered picture,
// the Side view's two rectangles, the Split divider, panning limits, the
// pointer's colour readout and the zoom bar's texts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quenlory::edit {

struct Box {
  float x = 0, y = 0, w = 0, h = 0;  // top-left corner and size, points
  bool contains(float px, float py) const {
    return px >= x && px <= x + w && py >= y && py <= y + h;
  }
};

struct CanvasInput {
  Box canvas;
  uint32_t texture_w = 0, texture_h = 0;
  uint32_t photo_long_side = 0;  // 0 when the photo's record is unknown
  bool fit = true;
  float zoom = 1;
  std::array<float, 2> pan{};
};

struct CanvasLayout {
  float fit_scale = 0;
  float fit_percent = 0;
  float scale = 0;  // points per texture pixel
  Box picture;
};
CanvasLayout layout_canvas(const CanvasInput& in);

// The Side view's before (left) and after (right) rectangles.
std::array<Box, 2> side_boxes(const Box& canvas, uint32_t texture_w, uint32_t texture_h);

float split_at(float pointer_x, const Box& picture);
// The pan offset after a drag of (dx, dy), kept so the picture covers the
// canvas where it is larger than the canvas and centred where it is not.
std::array<float, 2> pan_after(std::array<float, 2> pan, float dx, float dy, const Box& picture,
                               const Box& canvas);

// The preview pixel under a point of the picture, as 0..1 channels.
std::optional<std::array<float, 3>> probe_colour(float px, float py, const Box& picture,
                                                 std::span<const uint8_t> rgba, uint32_t width,
                                                 uint32_t height);
// "R {}% · G {}% · B {}% · L {}%".
std::string readout_text(const std::array<float, 3>& rgb);

bool hundred_selected(bool fit, float zoom);
std::string fit_label(bool fit, float fit_percent);

}  // namespace quenlory::edit
