// Paper sizes, the layout of the Print window's settings and cell sizes.
#include "export/print_layout.h"

#include <algorithm>
#include <cmath>

namespace quenlory::print_ui {

// Turns the Print window's settings into a page layout in points and derives pixel sizes from it.
// layout_of picks the paper and clamps the settings, and cell_pixel_size works from that layout
// alone. Papers are portrait, in millimetres, and are chosen by index, so reordering them changes
// what an index selects.
const std::array<Paper, 9> kPapers = {{
    {"A4", 210, 297},
    {"A3", 297, 420},
    {"A5", 148, 210},
    {"US Letter", 215.9f, 279.4f},
    {"US Tabloid", 279.4f, 431.8f},
    {"4 \xC3\x97 6 in", 101.6f, 152.4f},
    {"5 \xC3\x97 7 in", 127, 177.8f},
    {"8 \xC3\x97 10 in", 203.2f, 254},
    {"13 \xC3\x97 19 in", 330.2f, 482.6f},
}};

pdf::PrintLayout layout_of(const PrintState& state) {
  // An index past the table falls back to the last paper.
  const Paper& paper = kPapers[std::min(state.paper, kPapers.size() - 1)];
  pdf::PrintLayout l;
  l.columns = std::max<uint64_t>(state.columns, 1);
  l.rows = std::max<uint64_t>(state.rows, 1);
  const float w = paper.width_mm * kPointsPerMm, h = paper.height_mm * kPointsPerMm;
  l.page_width = state.landscape ? h : w;
  l.page_height = state.landscape ? w : h;
  l.margin = std::max(state.margin_mm, 0.0f) * kPointsPerMm;
  l.spacing = std::max(state.spacing_mm, 0.0f) * kPointsPerMm;
  l.dpi = 300;
  l.captions = state.captions;
  l.thin_border = state.border;
  l.crop_marks = state.crop_marks;
  return l;
}

float entry_aspect(const Photo& photo, const Recipe& recipe) {
  uint32_t w = std::max<uint32_t>(photo.width, 1), h = std::max<uint32_t>(photo.height, 1);
  // An odd number of quarter turns swaps the sides before the crop fractions apply: 6000 x 4000
  // turned once and cropped to half its width is 2000 / 6000.
  if (recipe.geometry.quarter % 2) std::swap(w, h);
  const float cw = std::max(std::round(recipe.geometry.crop[2] * float(w)), 1.0f);
  const float ch = std::max(std::round(recipe.geometry.crop[3] * float(h)), 1.0f);
  return cw / ch;
}

uint32_t cell_pixel_size(const pdf::PrintLayout& l) {
  const float c = float(std::max<uint64_t>(l.columns, 1)), r = float(std::max<uint64_t>(l.rows, 1));
  const float band = l.captions ? 14.173229f : 0.0f;
  const float cw = std::max((l.page_width - 2 * l.margin - (c - 1) * l.spacing) / c, 1.0f);
  const float ch = std::max(
      std::max((l.page_height - 2 * l.margin - (r - 1) * l.spacing) / r, 1.0f) - band, 1.0f);
  // The longer cell side decides: 523 x 770 points at 300 dpi gives 770 / 72 * 300, rounded to
  // 3208 px.
  const float px = std::round(l.dpi * (std::max(cw, ch) / 72.0f));
  // NaN is replaced first because clamp would let it through to the integer cast, which is
  // undefined for it.
  return uint32_t(std::clamp(std::isnan(px) ? 64.0f : px, 64.0f, 8192.0f));
}

std::string print_heading(size_t entries, size_t pages) {
  return std::to_string(entries) + (entries == 1 ? " photo \xC2\xB7 " : " photos \xC2\xB7 ") +
         std::to_string(pages) + (pages == 1 ? " page" : " pages");
}

std::string pixel_text(const pdf::PrintLayout& layout) {
  return "Edited photos at 300 dpi (up to " + std::to_string(cell_pixel_size(layout)) + " px).";
}

}  // namespace quenlory::print_ui
