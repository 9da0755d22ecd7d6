// The page geometry of a print: the paper table, the settings of the Print
// window, the layout they make, each photo's aspect and the pixel size of a
// cell, and the window's texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/pdf.h"
#include "contract/api.h"
#include "contract/recipe.h"

namespace quenlory::print_ui {

struct Paper {
  std::string_view label;
  float width_mm, height_mm;  // portrait
};
extern const std::array<Paper, 9> kPapers;

// One photo of the Print window, in selection order.
struct PrintEntry {
  std::string name;
  int64_t photo_id = 0;
  float aspect = 1;
};

// The window's settings; they live as long as the program.
struct PrintState {
  std::vector<PrintEntry> entries;
  size_t paper = 0;
  uint64_t columns = 1, rows = 1;
  uint64_t page = 0;
  float margin_mm = 10, spacing_mm = 5;
  bool landscape = false;
  bool captions = false, border = false, crop_marks = false;
  bool print_open = false;
};

// Millimetres to points.
constexpr float kPointsPerMm = 2.8346457f;

pdf::PrintLayout layout_of(const PrintState& state);

// Width over height of the photo as the recipe crops and turns it.
float entry_aspect(const Photo& photo, const Recipe& recipe);

// The pixel length of a cell's longer side at the layout's dpi, 64..8192.
uint32_t cell_pixel_size(const pdf::PrintLayout& layout);

// "3 photos · 1 page".
std::string print_heading(size_t entries, size_t pages);
// "Edited photos at 300 dpi (up to 3272 px)."
std::string pixel_text(const pdf::PrintLayout& layout);

}  // namespace quenlory::print_ui
