/*
 * Checks that a JPEG streamed to a file by encode_jpeg_rgba8 holds the same picture as one that
 * jpeg_bytes makes in memory. One generated pattern fills a padded four-byte buffer and a tight
 * three-byte one, so both encoders get equal colours. The two files are then decoded by
 * decode_still and by ImageMagick and compared, while restart_markers counts the joins in the
 * streamed one. Both encoders are given the same profile and Exif block, which exiftool looks for
 * in the streamed file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "codecs/exif_out.h"
#include "codecs/export.h"
#include "codecs/still.h"
#include "export_fixture.h"
#include "export_raster.h"
#include "fixture.h"

namespace quenlory {
namespace {

using testing::q;

// Restart markers are FF D0 to FF D7, hence the mask over the low three bits. In JPEG scan data an
// FF byte is followed by 00, so picture content doesn't count. Writing i + 1 < size keeps an empty
// file from wrapping around.
size_t restart_markers(const std::vector<uint8_t>& file) {
  size_t n = 0;
  for (size_t i = 0; i + 1 < file.size(); ++i) n += file[i] == 0xFF && (file[i + 1] & 0xF8) == 0xD0;
  return n;
}

// Tall pictures go out in strips joined by restart markers; they decode to
// exactly the pixels of the same picture encoded in one pass.
TEST(ExportStrips, TallJpegsDecodeAsOnePass) {
  testing::TempDir dir;
  struct Case {
    uint32_t width, height;
    // The counts fit strips of 256 rows with a marker between neighbours: 700 rows make 3 strips
    // and 2 joins, 2100 make 9 and 8, and 256 fit in one.
    size_t restarts;
  } cases[] = {{333, 700, 2}, {64, 512, 1}, {1000, 256, 0}, {17, 2100, 8}};
  // Profile and Exif stay in the header of the joined file.
  const exporter::Icc icc = exporter::icc_profile(ExportSpace::DisplayP3);
  Photo photo;
  photo.camera = "Test Camera X1";
  const std::vector<uint8_t> exif = exif_out::exif_block(photo, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // 12 spare bytes a row make an encoder that ignores the stride fail the comparison.
    const size_t stride = size_t(c.width) * 4 + 12;
    std::vector<uint8_t> rgbx(stride * c.height), rgb;
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x)
        for (int ch = 0; ch < 3; ++ch) {
          const uint8_t v = uint8_t((x * 7 + y * 3 + ch * 50) ^ (x * y >> 4));
          rgbx[y * stride + x * 4 + ch] = v;
          rgb.push_back(v);
        }
    const auto strips = dir / "strips.jpg", whole = dir / "whole.jpg";
    FILE* f = std::fopen(strips.c_str(), "wb");
    ASSERT_TRUE(f);
    auto written =
        exporter::encode_jpeg_rgba8(f, rgbx.data(), stride, c.width, c.height, 90, icc, exif);
    std::fclose(f);
    ASSERT_TRUE(written.ok()) << written.error().text();
    auto one = exporter::jpeg_bytes(rgb.data(), 3, c.width, c.height, 90, icc, exif);
    ASSERT_TRUE(one.ok());
    testing::write_bytes(whole, *one);

    EXPECT_EQ(restart_markers(testing::read_bytes(strips)), c.restarts);
    auto a = still::decode_still(strips), b = still::decode_still(whole);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->width, c.width);
    EXPECT_EQ(a->height, c.height);
    EXPECT_TRUE(a->pixels == b->pixels);
    // ImageMagick reads the joined file without a warning, to the same pixels.
    testing::run("convert -regard-warnings " + q(strips) + " rgb:" + q(dir / "a.rgb") +
                 " && convert " + q(whole) + " rgb:" + q(dir / "b.rgb") + " && cmp " +
                 q(dir / "a.rgb") + " " + q(dir / "b.rgb"));
    EXPECT_EQ(export_testing::output_of(
                  "exiftool -s3 -ICC_Profile:ProfileDescription -EXIF:Model " + q(strips)),
              "Display P3\nTest Camera X1");
  }
}

}  // namespace
}  // namespace quenlory
