// Fit, zoom, Side and Split geometry and the readout of the develop canvas.
#include "ui/screens/develop/canvas_math.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quenlory::edit {

// Places the picture on the canvas and converts between pointer, picture and pixel positions,
// without drawing or keeping state. layout_canvas yields the box that split_at, pan_after and
// probe_colour can take as their picture, while side_boxes places two equal copies for comparison.
// Zoom counts in pixels of the full photo, not of the texture, which may be smaller.
CanvasLayout layout_canvas(const CanvasInput& in) {
  CanvasLayout out;
  float tw = static_cast<float>(std::max(in.texture_w, 1u));
  float th = static_cast<float>(std::max(in.texture_h, 1u));
  float tex_long = static_cast<float>(std::max(in.texture_w, in.texture_h));
  float photo_long = static_cast<float>(in.photo_long_side);
  // Leaves 56 by 72 for margins. A 1056 x 872 canvas and a 2000 x 1000 texture give min(1000 /
  // 2000, 800 / 1000) = 0.5.
  out.fit_scale =
      std::min(std::max(in.canvas.w - 56, 64.0f) / tw, std::max(in.canvas.h - 72, 64.0f) / th);
  float base = photo_long > 0 ? photo_long : tex_long;
  out.fit_percent = base > 0 ? out.fit_scale * tex_long / base * 100 : 0;
  // At zoom 1, a 6000 pixel photo shown through a 2000 pixel texture needs scale 3. With no known
  // photo size, zoom applies to the texture itself.
  if (in.fit)
    out.scale = out.fit_scale;
  else if (photo_long > 0 && tex_long > 0)
    out.scale = in.zoom * photo_long / tex_long;
  else
    out.scale = in.zoom;
  float w = out.scale * static_cast<float>(in.texture_w);
  float h = out.scale * static_cast<float>(in.texture_h);
  float cx = in.canvas.x + in.canvas.w / 2 + in.pan[0];
  float cy = in.canvas.y + in.canvas.h / 2 - 6 + in.pan[1];
  out.picture = {cx - w / 2, cy - h / 2, w, h};
  return out;
}

std::array<Box, 2> side_boxes(const Box& canvas, uint32_t texture_w, uint32_t texture_h) {
  float half = std::max((canvas.w - 8) / 2, 1.0f);
  float tw = texture_w < 2 ? 1.0f : static_cast<float>(texture_w);
  float th = texture_h < 2 ? 1.0f : static_cast<float>(texture_h);
  // One scale serves both boxes, so the two pictures stay comparable.
  float s = std::min(std::max(half - 28, 32.0f) / tw, std::max(canvas.h - 44, 32.0f) / th);
  float w = s * static_cast<float>(texture_w), h = s * static_cast<float>(texture_h);
  float cy = canvas.y + canvas.h / 2 - 6;
  float left_cx = canvas.x + half / 2, right_cx = canvas.x + canvas.w - half / 2;
  return {Box{left_cx - w / 2, cy - h / 2, w, h}, Box{right_cx - w / 2, cy - h / 2, w, h}};
}

// Keeps the divider 5 % away from either edge.
float split_at(float pointer_x, const Box& picture) {
  return std::clamp((pointer_x - picture.x) / std::max(picture.w, 1.0f), 0.05f, 0.95f);
}

std::array<float, 2> pan_after(std::array<float, 2> pan, float dx, float dy, const Box& picture,
                               const Box& canvas) {
  // Panning reaches half the overhang: a picture 1400 wide on a canvas of 1000 moves 200 either
  // way, and one that fits stays at 0.
  float mx = std::max((picture.w - canvas.w) / 2, 0.0f);
  float my = std::max((picture.h - canvas.h) / 2, 0.0f);
  return {std::clamp(pan[0] + dx, -mx, mx), std::clamp(pan[1] + dy, -my, my)};
}

std::optional<std::array<float, 3>> probe_colour(float px, float py, const Box& picture,
                                                 std::span<const uint8_t> rgba, uint32_t width,
                                                 uint32_t height) {
  if (width == 0 || height == 0 || !picture.contains(px, py)) return std::nullopt;
  float u = std::clamp((px - picture.x) / std::max(picture.w, 1e-6f), 0.0f, 1.0f);
  float v = std::clamp((py - picture.y) / std::max(picture.h, 1e-6f), 0.0f, 1.0f);
  // On the far edge u is 1 and the product equals width, one past the last column.
  size_t col = std::min(static_cast<size_t>(std::floor(u * width)), size_t{width} - 1);
  size_t row = std::min(static_cast<size_t>(std::floor(v * height)), size_t{height} - 1);
  size_t at = (row * width + col) * 4;
  // Guards against a buffer shorter than width * height * 4.
  if (at + 3 >= rgba.size()) return std::nullopt;
  return std::array<float, 3>{rgba[at] / 255.0f, rgba[at + 1] / 255.0f, rgba[at + 2] / 255.0f};
}

std::string readout_text(const std::array<float, 3>& rgb) {
  auto pct = [](float v) { return static_cast<long>(std::lround(100 * v)); };
  float l = 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2];
  char buf[96];
  std::snprintf(buf, sizeof buf, "R %ld%% · G %ld%% · B %ld%% · L %ld%%", pct(rgb[0]), pct(rgb[1]),
                pct(rgb[2]), pct(l));
  return buf;
}

bool hundred_selected(bool fit, float zoom) { return !fit && std::abs(zoom - 1) < 0.05f; }

std::string fit_label(bool fit, float fit_percent) {
  // Written as a negated comparison so that NaN also falls back to the plain label.
  if (!fit || !(fit_percent > 0)) return "Fit";
  char buf[32];
  std::snprintf(buf, sizeof buf, "Fit · %.0f %%", fit_percent);
  return buf;
}

}  // namespace quenlory::edit
