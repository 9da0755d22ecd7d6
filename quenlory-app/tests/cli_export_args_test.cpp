// The export option words: formats, colour spaces, numbers and their refusals.
#include <gtest/gtest.h>

#include "cli_export.h"

using quenlory::ExportFormat;
using quenlory::ExportSpace;
using quenlory::parse_export_args;

namespace {

// Tests parse_export_args directly, without starting the program: an output path and a word list
// go in, options or an error text come out. The list imitates the command line, with three leading
// words before the options. Its third word can stay a fixed "out" because the format is expected
// to follow the path passed separately.
std::vector<std::string> words(std::initializer_list<const char*> w) {
  std::vector<std::string> out{"export", "1", "out"};
  out.insert(out.end(), w.begin(), w.end());
  return out;
}

}  // namespace

TEST(CliExportArgs, FormatFromOptionOrExtension) {
  struct Case {
    const char* out;
    std::vector<std::string> extra;
    ExportFormat format;
    uint8_t bits;
  };
  // Without a usable extension the format is JPEG, and that includes ".jpg", where the dot starts
  // the name. The dot in "dir.v2" does not count, case is ignored, and --format wins over the
  // extension unless its value is missing. TIFF and PSD default to 16 bits, the rest here to 8.
  const Case cases[] = {
      {"a.PNG", {}, ExportFormat::Png, 8},
      {"a", {}, ExportFormat::Jpeg, 8},
      {".jpg", {}, ExportFormat::Jpeg, 8},
      {"dir.v2/a.Tif", {}, ExportFormat::Tiff, 16},
      {"a.psd", {}, ExportFormat::Psd, 16},
      {"a.png", {"--format", "JpegXL"}, ExportFormat::Jxl, 8},
      {"a.png", {"--format"}, ExportFormat::Png, 8},
      {"a.tif", {"--bits", "12"}, ExportFormat::Tiff, 12},
      {"a.dng", {}, ExportFormat::Dng, 8},
  };
  for (const Case& c : cases) {
    std::vector<std::string> w{"export", "1", c.out};
    w.insert(w.end(), c.extra.begin(), c.extra.end());
    auto r = parse_export_args(c.out, w);
    ASSERT_TRUE(r) << c.out;
    EXPECT_EQ(r->format, c.format) << c.out;
    EXPECT_EQ(r->bits, c.bits) << c.out;
  }
  auto bmp = parse_export_args("a.bmp", words({}));
  ASSERT_FALSE(bmp);
  // Errors repeat the word as given, so GIF below stays in capitals.
  EXPECT_EQ(bmp.error(), "unsupported format bmp");
  EXPECT_EQ(parse_export_args("a.jpg", words({"--format", "GIF"})).error(),
            "unsupported format GIF");
}

TEST(CliExportArgs, NumbersAreClampedOrRefused) {
  // Values that fit in 8 bits are clamped to 1 to 100, so 250 gives 100, while 300 does not fit
  // and is refused below. --bits 256 fails for the same reason.
  EXPECT_EQ(parse_export_args("a.jpg", words({"--quality", "0"}))->quality, 1);
  EXPECT_EQ(parse_export_args("a.jpg", words({"--quality", "250"}))->quality, 100);
  EXPECT_EQ(parse_export_args("a.jpg", words({"--quality", "+75"}))->quality, 75);
  for (const char* q : {"300", "-5", "", "9x", " 9"})
    EXPECT_EQ(parse_export_args("a.jpg", words({"--quality", q})).error(), "bad --quality") << q;
  // Small edges are raised to 16, and 0 is treated the same way, not as no limit.
  EXPECT_EQ(parse_export_args("a.jpg", words({"--long", "8"}))->max_edge, 16u);
  EXPECT_EQ(parse_export_args("a.jpg", words({"--long", "0"}))->max_edge, 16u);
  EXPECT_EQ(parse_export_args("a.jpg", words({"--long", "2048"}))->max_edge, 2048u);
  // 4294967296 is 2 to the power 32, one more than an unsigned 32-bit number can hold.
  EXPECT_EQ(parse_export_args("a.jpg", words({"--long", "4294967296"})).error(), "bad --long");
  EXPECT_EQ(parse_export_args("a.jpg", words({"--bits", "256"})).error(), "bad --bits");
  // When an option is repeated, the first one counts.
  EXPECT_EQ(parse_export_args("a.jpg", words({"--long", "900", "--long", "5000"}))->max_edge, 900u);
  auto plain = parse_export_args("a.jpg", words({}));
  EXPECT_EQ(plain->quality, 90);
  // Without --long there is no edge limit at all, which differs from the minimum of 16.
  EXPECT_FALSE(plain->max_edge);
  EXPECT_EQ(plain->space, ExportSpace::Srgb);
}

TEST(CliExportArgs, ColourSpaceNames) {
  // Names match regardless of case, and hyphens, dots and spaces do not get in the way.
  EXPECT_EQ(parse_export_args("a.jpg", words({"--space", "Display-P3"}))->space,
            ExportSpace::DisplayP3);
  EXPECT_EQ(parse_export_args("a.jpg", words({"--space", "rec.2020"}))->space,
            ExportSpace::Rec2020);
  EXPECT_EQ(parse_export_args("a.jpg", words({"--space", "Adobe RGB"}))->space,
            ExportSpace::AdobeRgb);
  // Not every longer spelling is taken: prophoto is in the list, ProPhotoRGB is refused.
  EXPECT_EQ(parse_export_args("a.jpg", words({"--space", "ProPhotoRGB"})).error(),
            "unknown color space ProPhotoRGB (srgb, p3, adobergb, prophoto, rec2020)");
}
