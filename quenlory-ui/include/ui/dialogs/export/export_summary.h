// The export summary: the output's frame, picture box and watermark in a
// small preview, its pixel size and an estimate of the file's size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <imgui.h>

#include "contract/api.h"
#include "contract/recipe.h"
#include "ui/kit/palette.h"

namespace quenlory::export_summary {

struct Summary {
  uint32_t out_width = 1, out_height = 1;  // the file's pixels, border included
  uint32_t pic_width = 1, pic_height = 1;  // the picture inside the border
  float scale = 1;                         // preview points per pixel
};

// The output of the photo with the recipe's turn and crop and the options'
// enlarge, border and long-edge limit.
Summary summarize(uint32_t width, uint32_t height, const Geometry& geometry,
                  const ExportOptions& options);

// floor(w x h x bytes a pixel) + 20000.
uint64_t estimate_bytes(uint32_t width, uint32_t height, const ExportOptions& options);
// "459 KB", "2.7 MB".
std::string size_text(uint64_t bytes);
// "2048 × 1365".
std::string pixels_text(const Summary& s);

struct WatermarkPlace {
  float size;     // points
  ImVec2 anchor;  // where the text is aligned
  ImVec2 align;   // 0, 0.5 or 1 on each axis
  uint8_t alpha;
};
WatermarkPlace watermark_place(const ExportOptions& options, ImVec2 min, ImVec2 max,
                               size_t characters);

// Draws the summary of the photo (none: the hint) in the current window;
// `thumb` is the photo's thumbnail texture when loaded.
void show_summary(const Photo* photo, const Recipe& recipe, const ExportOptions& options,
                  std::optional<ImTextureID> thumb, const Palette& p);

}  // namespace quenlory::export_summary
