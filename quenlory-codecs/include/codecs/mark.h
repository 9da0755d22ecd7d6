// Marks drawn into export pixels just before encoding: the border round the
// picture, the watermark text, and text rendered from glyph outlines.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "contract/api.h"

namespace quenlory::mark {

// Coverage 0..1 per pixel, row-major, row 0 at the top.
struct TextMask {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<float> values;
};

// Glyph outline sink: records straight segments in mask pixels (y down).
// Points arrive in pixels at the requested size, y up, relative to `origin`.
struct Pen {
  struct Segment {
    float x0, y0, x1, y1;
  };
  std::vector<Segment> segments;
  float start_x = 0, start_y = 0;
  float cur_x = 0, cur_y = 0;
  float origin_x = 0, origin_y = 0;

  void move_to(float x, float y);
  void line_to(float x, float y);
  void quad_to(float cx, float cy, float x, float y);
  void curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y);
  void close();

 private:
  void segment_to(float px, float py);  // px, py already mapped
};

// One line of UTF-8 text at a pixel size, from the built-in font.
TextMask text_mask(std::string_view text, float size);

// Draws the watermark of `options` into display-encoded RGBA floats.
void draw_marks(std::vector<float>& pixels, uint32_t width, uint32_t height,
                const ExportOptions& options);

struct FramedSize {
  uint32_t canvas_width, canvas_height, picture_width, picture_height;
  bool operator==(const FramedSize&) const = default;
};

// Canvas size with the border, and the size the picture is resized to.
FramedSize framed_fit(uint32_t width, uint32_t height, const ExportBorder& border,
                      std::optional<uint32_t> max_edge);

struct Canvas {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<float> pixels;
};

// The canvas filled with the border colour and the picture centred on it.
Canvas add_border_in(uint32_t picture_width, uint32_t picture_height,
                     const std::vector<float>& pixels, const ExportBorder& border,
                     uint32_t canvas_width, uint32_t canvas_height);

// Blends RGB towards `value` by alpha x coverage where the mask, placed with
// its top-left corner at (x, y), covers the picture.
void blend_mask(std::vector<float>& pixels, uint32_t width, uint32_t height, const TextMask& mask,
                int64_t x, int64_t y, float value, float alpha);

}  // namespace quenlory::mark
