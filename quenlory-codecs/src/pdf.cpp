// PDF writer of prints and contact sheets: Helvetica, one JPEG image object
// per picture, one content stream and page per page, cross-reference table.
#include "codecs/pdf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "codecs/atomic_file.h"
#include "export_raster.h"
#include "utf8.h"

namespace quenlory::pdf {

namespace {
// Lays pictures out in a grid of equal cells and writes them as a PDF assembled in memory.
// write_contact_sheet_pdf shrinks linear images to 8-bit items and hands them to write_print_pdf,
// which takes positions from lay_pages; cells_of gives the cell size to both the shrinking and the
// layout. Layout runs in points from the top left with y downwards, and write_print_pdf flips y
// for PDF's bottom left origin. Entry i of its objects vector is PDF object i + 1, which the
// references and the cross-reference table rest on.
constexpr float kCaptionAllowance = 14.173229f;
constexpr float kCaptionOffset = 2.8346457f;
constexpr float kMarkGap = 2.8346457f;
constexpr float kMarkLength = 8.503937f;

struct Cells {
  uint64_t c, r;
  float w, h, a, allowance;
};

// Zero columns or rows count as one and no cell side falls below 1, so later divisions are sound.
// A page 595 wide with margin 20, spacing 10 and 3 columns gives cells (595 - 40 - 20) / 3 =
// 178.33 wide. a is the height left for the picture above its caption.
Cells cells_of(const PrintLayout& l) {
  Cells k;
  k.c = std::max<uint64_t>(l.columns, 1);
  k.r = std::max<uint64_t>(l.rows, 1);
  k.w = std::max((l.page_width - 2 * l.margin - float(k.c - 1) * l.spacing) / float(k.c), 1.0f);
  k.h = std::max((l.page_height - 2 * l.margin - float(k.r - 1) * l.spacing) / float(k.r), 1.0f);
  k.allowance = l.captions ? kCaptionAllowance : 0.0f;
  k.a = std::max(k.h - k.allowance, 1.0f);
  return k;
}

std::string f2(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}
}  // namespace

std::vector<std::vector<PagePlacement>> lay_pages(const PrintLayout& layout,
                                                  const std::vector<float>& aspects) {
  const Cells k = cells_of(layout);
  const uint64_t per_page = k.c * k.r;
  std::vector<std::vector<PagePlacement>> pages;
  for (size_t i = 0; i < aspects.size(); ++i) {
    if (i % per_page == 0) pages.emplace_back();
    // Slots fill row by row: with 3 columns and 2 rows, picture 7 takes slot 1 of the second page,
    // which is column 1, row 0.
    const uint64_t slot = i % per_page;
    const uint64_t col = slot % k.c, row = slot / k.c;
    float a = aspects[i];
    // Zero, negative, NaN and infinite aspects are laid out as squares.
    if (!(a > 0) || !std::isfinite(a)) a = 1.0f;
    PagePlacement p;
    p.index = i;
    // The largest box of this aspect that fits the cell: a cell of 100 by 80 and aspect 2 give 100
    // by 50.
    p.width = std::min(k.w, k.a * a);
    p.height = std::min(k.a, k.w / a);
    p.cell_x = layout.margin + float(col) * (k.w + layout.spacing);
    const float top = layout.margin + float(row) * (k.a + k.allowance + layout.spacing);
    p.x = p.cell_x + (k.w - p.width) / 2;
    p.y = top + (k.a - p.height) / 2;
    p.caption_y = top + k.a + kCaptionOffset;
    p.cell_width = k.w;
    pages.back().push_back(p);
  }
  return pages;
}

// Keeps printable ASCII and U+00A0 to U+00FF, whose codes are the same in WinAnsiEncoding, and
// drops the rest. Brackets and backslashes are escaped because they are string syntax in PDF. kept
// counts characters, not bytes: é is written as \351 but counts once.
std::string pdf_string(const std::string& s, size_t* kept) {
  std::string out;
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    const char32_t c = next_utf8(s, i);
    if (c >= 0x20 && c <= 0x7E) {
      if (c == '(' || c == ')' || c == '\\') out += '\\';
      out += char(c);
      ++n;
    } else if (c >= 0xA0 && c <= 0xFF) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", unsigned(c));
      out += buf;
      ++n;
    }
  }
  if (kept) *kept = n;
  return out;
}

CodecResult<void> write_print_pdf(const std::string& path, const std::vector<PrintItem>& items,
                                  const PrintLayout& layout) {
  if (items.empty()) return err(CodecError::unsupported("no images for PDF print"));
  std::vector<float> aspects;
  for (const PrintItem& it : items) {
    // All items are checked before any page is laid out, since the copy below reads four bytes for
    // each pixel.
    if (it.pixels.size() < size_t(it.width) * it.height * 4)
      return err(CodecError::unsupported("invalid image dimensions"));
    aspects.push_back(float(it.width) / float(std::max<uint32_t>(it.height, 1)));
  }
  const auto pages = lay_pages(layout, aspects);
  const float ph = layout.page_height;

  // Objects 1 to 3 are fixed as catalogue, page tree and font. The page tree stays empty until the
  // loop has numbered every page.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
  std::string kids;
  for (const auto& page : pages) {
    std::string resources, content;
    for (size_t k = 0; k < page.size(); ++k) {
      const PagePlacement& p = page[k];
      const PrintItem& it = items[p.index];
      std::vector<uint8_t> rgb(size_t(it.width) * it.height * 3);
      for (size_t i = 0; i < size_t(it.width) * it.height; ++i)
        std::copy_n(&it.pixels[i * 4], 3, &rgb[i * 3]);
      auto jpeg = exporter::jpeg_bytes(rgb.data(), 3, it.width, it.height, 92, std::nullopt, {});
      if (!jpeg) return err(std::move(jpeg).error());
      std::string obj = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(it.width) +
                        " /Height " + std::to_string(it.height) +
                        " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                        std::to_string(jpeg->size()) + " >>\nstream\n";
      obj.append(jpeg->begin(), jpeg->end());
      obj += "\nendstream";
      objects.push_back(std::move(obj));
      const std::string im = "/Im" + std::to_string(k);
      // Right after the push, the vector's size is the image's object number. The /Im names
      // restart at 0 on each page because each page has its own resources.
      resources += im + " " + std::to_string(objects.size()) + " 0 R ";
      // On a page 842 high, a picture at y 100 with height 200 has its bottom at 842 - 100 - 200 =
      // 542.
      const float bottom = ph - p.y - p.height;
      // An image is drawn in a unit square, which cm scales and moves into place. q and Q confine
      // that matrix, so the border and marks below stay in page points.
      content += "q " + f2(p.width) + " 0 0 " + f2(p.height) + " " + f2(p.x) + " " + f2(bottom) +
                 " cm " + im + " Do Q\n";
      if (layout.thin_border)
        content += "0 G 0.57 w " + f2(p.x) + " " + f2(bottom) + " " + f2(p.width) + " " +
                   f2(p.height) + " re S\n";
      if (layout.crop_marks) {
        const float x = p.x, y = p.y, w = p.width, h = p.height, d = kMarkGap, l = kMarkLength;
        // Two strokes at each corner, in top-down coordinates, start kMarkGap outside the picture
        // so that they do not touch it.
        const float seg[8][4] = {
            {x - d - l, y, x - d, y},         {x - d - l, y + h, x - d, y + h},
            {x + w + d, y, x + w + d + l, y}, {x + w + d, y + h, x + w + d + l, y + h},
            {x, y - d - l, x, y - d},         {x + w, y - d - l, x + w, y - d},
            {x, y + h + d, x, y + h + d + l}, {x + w, y + h + d, x + w, y + h + d + l}};
        content += "0 G 0.3 w ";
        for (const auto& s : seg)
          content +=
              f2(s[0]) + " " + f2(ph - s[1]) + " m " + f2(s[2]) + " " + f2(ph - s[3]) + " l ";
        content += "S\n";
      }
      if (layout.captions) {
        size_t m = 0;
        const std::string text = pdf_string(it.label, &m);
        // Centres the caption by taking each character as half of the 8-point size: 10 characters
        // count as 40 points and start 69 into a cell 178 wide. A caption too long for its cell
        // starts at the left edge.
        const float tx = p.cell_x + std::max((p.cell_width - float(m) * 8 * 0.5f) / 2, 0.0f);
        content += "BT /F1 8 Tf 0.13 0.13 0.13 rg " + f2(tx) + " " + f2(ph - p.caption_y - 8) +
                   " Td (" + text + ") Tj ET\n";
      }
    }
    // The content stream goes in before its page, which refers to it by number.
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "endstream");
    const size_t contents = objects.size();
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + f2(layout.page_width) + " " +
                      f2(ph) + "] /Resources << /Font << /F1 3 0 R >> /XObject << " + resources +
                      ">> >> /Contents " + std::to_string(contents) + " 0 R >>");
    kids += std::to_string(objects.size()) + " 0 R ";
  }
  objects[1] =
      "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages.size()) + " >>";

  // The four bytes above 127 in the second line mark the file as binary for tools that would
  // otherwise treat it as text.
  std::string file = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Offsets are byte positions from the start of the file, so nothing may be inserted before an
    // object once it is recorded.
    offsets.push_back(file.size());
    file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = file.size();
  // The table counts one more than the objects, for entry 0, the head of the free list.
  file += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char buf[32];
    // Each entry must be exactly 20 bytes long, which the space before the newline makes up.
    std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", off);
    file += buf;
  }
  file += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
          " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";

  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  return write_file_atomic(
      path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
}

CodecResult<void> write_contact_sheet_pdf(
    const std::string& path, const std::vector<std::pair<std::string, LinearImage>>& pictures,
    const PrintLayout& layout) {
  const Cells k = cells_of(layout);
  // Pixels for the longer cell side at the print resolution: 240 points at 300 dpi give 1000. The
  // clamp keeps it from 64 to 8192, and NaN becomes 64.
  const double p = std::round(double(layout.dpi) * std::max(k.w, k.a) / 72.0);
  const uint32_t size = uint32_t(std::clamp(std::isnan(p) ? 64.0 : p, 64.0, 8192.0));
  std::vector<PrintItem> items;
  for (const auto& [label, image] : pictures) {
    const LinearImage small = image.resize_max_edge(size);
    items.push_back({label, small.to_srgb_u8(), small.width, small.height});
  }
  return write_print_pdf(path, items, layout);
}

}  // namespace quenlory::pdf
