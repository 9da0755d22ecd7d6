// Print PDF: layout figures, the caption text, and files checked by qpdf
// and rendered by poppler.
#include "codecs/pdf.h"

#include <gtest/gtest.h>

#include <cmath>

#include "export_fixture.h"

namespace quenlory::pdf {
namespace {

using namespace export_testing;

// Page size, margins and gap are left at their defaults, and the figures below depend on those:
// 612 x 792 points, 36 of margin and 14 between cells.
PrintLayout letter_2x2() {
  PrintLayout l;
  l.columns = 2;
  l.rows = 2;
  l.captions = true;
  return l;
}

TEST(PdfLayout, LetterGrid) {
  // Five pictures in four cells spill one onto a second page. An aspect of 0 or NaN must not reach
  // the division and is laid out as a square.
  const auto pages = lay_pages(letter_2x2(), {2.0f, 0.0f, std::nanf(""), 1, 1});
  ASSERT_EQ(pages.size(), 2u);
  ASSERT_EQ(pages[1].size(), 1u);
  const PagePlacement& wide = pages[0][0];
  // (612 - 72 - 14) / 2 = 263 across. Down the page (792 - 72 - 14) / 2 = 353, of which captions
  // take 5 mm, or 14.17 points, leaving 338.83.
  EXPECT_FLOAT_EQ(wide.width, 263);
  EXPECT_FLOAT_EQ(wide.height, 131.5f);
  EXPECT_FLOAT_EQ(wide.cell_width, 263);
  EXPECT_NEAR(wide.y, 36 + (338.826771f - 131.5f) / 2, 1e-3);
  EXPECT_FLOAT_EQ(pages[0][1].width, 263);  // aspect 0: square
  EXPECT_FLOAT_EQ(pages[0][1].height, 263);
  EXPECT_FLOAT_EQ(pages[0][1].cell_x, 36 + 263 + 14);
  EXPECT_NEAR(pages[0][2].caption_y, 36 + 353 + 14 + 338.826771f + 2.8346457f, 1e-3);
  PrintLayout plain = letter_2x2();
  plain.captions = false;
  // Without captions the whole 353 points are free, and a tall picture fills them.
  EXPECT_FLOAT_EQ(lay_pages(plain, {0.5f})[0][0].height, 353);
}

TEST(PdfLayout, CaptionText) {
  size_t n = 0;
  // The accented letter becomes one byte written in octal, and brackets are escaped because they
  // delimit PDF strings. The count is of characters shown, not bytes written: 8 here.
  EXPECT_EQ(pdf_string("Caf\xc3\xa9 (1)", &n), "Caf\\351 \\(1\\)");
  EXPECT_EQ(n, 8u);
  // A character outside the font's encoding is dropped and not counted.
  EXPECT_EQ(pdf_string("a\xf0\x9f\x93\xb7z\\", &n), "az\\\\");
  EXPECT_EQ(n, 3u);
}

std::vector<uint8_t> rgba(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> px(size_t(w) * h * 4, 255);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b;
  return px;
}

TEST(PdfWrite, CheckedAndRendered) {
  Folder dir;
  PrintLayout l = letter_2x2();
  l.thin_border = true;
  l.crop_marks = true;
  std::vector<PrintItem> items;
  for (int i = 0; i < 5; ++i)
    items.push_back({"Photo (" + std::to_string(i) + ")", rgba(40, 20, 200, 30, 30), 40, 20});
  const std::string path = dir / "out/print.pdf";
  ASSERT_TRUE(write_print_pdf(path, items, l).ok());
  EXPECT_EQ(output_of("qpdf --check " + q(path) + " >/dev/null && echo ok"), "ok");
  EXPECT_EQ(output_of("pdfinfo " + q(path) + " | grep -E '^(Pages|Page size):' | tr -s ' '"),
            "Pages: 2\nPage size: 612 x 792 pts (letter)");
  // grep -c counts lines, so this expects each caption of the first page on a line of its own.
  EXPECT_EQ(output_of("pdftotext -f 1 -l 1 " + q(path) + " - | grep -c 'Photo ('"), "4");
  const auto bytes = read_bytes(path);
  const std::string text(bytes.begin(), bytes.end());
  // The 13 entries are the free entry 0 and 12 objects. Each entry must be exactly 20 bytes, which
  // is why a space stands before the line end.
  EXPECT_NE(text.find("xref\n0 13\n0000000000 65535 f \n0000000015 00000 n \n"), std::string::npos);
  // The second page calls its picture Im0 again, although the object numbers run on through the
  // file.
  EXPECT_NE(text.find("/XObject << /Im0 10 0 R >>"), std::string::npos);  // numbering restarts
  // The first picture's centre renders red at 72 dpi.
  ASSERT_EQ(
      std::system(("pdftoppm -r 72 -f 1 -l 1 -png " + q(path) + " " + q(dir / "page")).c_str()), 0);
  const std::string page = dir / "page-1.png";
  // At 72 dpi a pixel is a point. The first picture spans x 36 to 299 and y from about 140 to 271,
  // so (167, 170) lies inside it.
  EXPECT_EQ(output_of("convert " + q(page) +
                      " -format '%[fx:int(255*p{167,170}.r+.5)] "
                      "%[fx:int(255*p{167,170}.g+.5)]' info:"),
            "200 30");
  EXPECT_EQ(write_print_pdf(path, {}, l).error().message, "no images for PDF print");
}

TEST(PdfWrite, ContactSheetPixelSize) {
  Folder dir;
  LinearImage im;
  im.width = im.full_width = 3000;
  im.height = im.full_height = 2000;
  im.pixels.assign(size_t(3000) * 2000 * 4, 0.5f);
  PrintLayout l = letter_2x2();
  // The longer side of the cell sets P, and the 3:2 picture then becomes 141 x 94.
  l.dpi = 30;  // P = round(30 x 338.83 / 72) = 141
  const std::string path = dir / "sheet.pdf";
  ASSERT_TRUE(write_contact_sheet_pdf(path, {{"one", im}}, l).ok());
  // The first two lines of the listing are headings; columns 4 and 5 are width and height.
  EXPECT_EQ(output_of("pdfimages -list " + q(path) + " | awk 'NR==3 {print $4, $5}'"), "141 94");
}

}  // namespace
}  // namespace quenlory::pdf
