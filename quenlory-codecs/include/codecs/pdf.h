// Print and contact-sheet PDF 1.4: pages with a grid of cells, each picture
// fitted into its cell as a JPEG, with optional captions, borders and crop marks.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codecs/linear_image.h"

namespace quenlory::pdf {

struct PrintItem {
  std::string label;            // caption, UTF-8
  std::vector<uint8_t> pixels;  // RGBA 8-bit, display-encoded sRGB
  uint32_t width = 0, height = 0;
};

struct PrintLayout {
  uint64_t columns = 1, rows = 1;             // 0 counts as 1
  float page_width = 612, page_height = 792;  // points
  float margin = 36;
  float spacing = 14;
  float dpi = 300;
  bool captions = false;
  bool thin_border = false;
  bool crop_marks = false;
};

// One picture on a page, in points from the page's top-left corner.
struct PagePlacement {
  uint64_t index = 0;
  float x = 0, y = 0, width = 0, height = 0;
  float cell_x = 0;
  float caption_y = 0;  // baseline
  float cell_width = 0;
};

std::vector<std::vector<PagePlacement>> lay_pages(const PrintLayout& layout,
                                                  const std::vector<float>& aspects);

CodecResult<void> write_print_pdf(const std::string& path, const std::vector<PrintItem>& items,
                                  const PrintLayout& layout);

CodecResult<void> write_contact_sheet_pdf(
    const std::string& path, const std::vector<std::pair<std::string, LinearImage>>& pictures,
    const PrintLayout& layout);

// The label as PDF string content: printable ASCII (escaped) and Latin-1 as
// octal; anything else left out. `kept` counts the characters written.
std::string pdf_string(const std::string& label, size_t* kept = nullptr);

}  // namespace quenlory::pdf
