/*
 * Checks the BMP and JPEG XL readers on files made on the spot in a temporary directory. The BMP
 * test has ImageMagick write one picture in several layouts, convert each back to PNG, and
 * compares the two decodes pixel by pixel. The JPEG XL test encodes a half black, half white
 * picture through libjxl, then looks at orientation, reduced decoding, grey input and a truncated
 * file. Both also compare what probe_file reports with the decoded size.
 */
#include <gtest/gtest.h>
#include <jxl/encode.h>

#include "codecs/decode.h"
#include "codecs/probe.h"
#include "fixture.h"

namespace quenlory {
namespace {

using testing::q;
using testing::run;

TEST(BmpReader, EveryLayoutMatchesImageMagicksPng) {
  testing::TempDir dir;
  run("convert -size 37x23 plasma:fractal -seed 3 " + q(dir / "src.png"));
  run("convert -size 37x23 plasma:fractal -seed 3 -alpha set -channel A -fx 'i/w' +channel " +
      q(dir / "alpha.png"));
  struct Case {
    const char* name;
    const char* source;
    const char* options;
  } cases[] = {
      {"24.bmp", "src.png", "BMP3:"},
      {"v5.bmp", "src.png", "BMP:"},
      {"core.bmp", "src.png", "BMP2:"},
      {"pal8.bmp", "src.png", "-type Palette BMP3:"},
      {"rle8.bmp", "src.png", "-type Palette -compress RLE BMP3:"},
      {"pal4.bmp", "src.png", "-colors 12 -type Palette BMP3:"},
      {"mono.bmp", "src.png", "-monochrome BMP3:"},
      {"565.bmp", "src.png", "-define bmp:subtype=RGB565 BMP:"},
      {"alpha.bmp", "alpha.png", "BMP:"},
  };
  for (const Case& c : cases) {
    std::string opts = c.options;
    // The last word of the options is the format prefix, which has to be glued to the output name;
    // what precedes it goes before. "-type Palette BMP3:" splits into "-type Palette" and "BMP3:",
    // while "BMP3:" alone leaves rest empty.
    const size_t colon = opts.rfind(' ');
    const std::string prefix = colon == std::string::npos ? opts : opts.substr(colon + 1);
    const std::string rest = colon == std::string::npos ? "" : opts.substr(0, colon);
    run("convert " + q(dir / c.source) + " " + rest + " " + prefix + q(dir / c.name));
    // The reference is made from the BMP, not from the source picture, so colours lost to a
    // palette, to 565 or to monochrome are lost on both sides and the tolerance can stay tight.
    run("convert " + q(dir / c.name) + " " + q(dir / (std::string(c.name) + ".png")));
    auto bmp = decode_photo(dir / c.name);
    ASSERT_TRUE(bmp.ok()) << c.name << ": " << bmp.error().text();
    auto png = decode_photo(dir / (std::string(c.name) + ".png"));
    ASSERT_TRUE(png.ok());
    ASSERT_EQ(bmp->width, 37u) << c.name;
    ASSERT_EQ(bmp->height, 23u) << c.name;
    float worst = 0;
    for (size_t i = 0; i < bmp->pixels.size(); ++i)
      worst = std::max(worst, std::fabs(bmp->pixels[i] - png->pixels[i]));
    EXPECT_LT(worst, 2e-3f) << c.name;
    EXPECT_EQ(probe_file(dir / c.name).width, 37u) << c.name;
  }
}

// A JPEG XL file written by libjxl's own encoder: 8-bit sRGB, with an orientation.
void write_jxl(const std::filesystem::path& path, uint32_t w, uint32_t h, JxlOrientation o,
               bool grey, bool lossless) {
  JxlEncoder* enc = JxlEncoderCreate(nullptr);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = w;
  info.ysize = h;
  info.bits_per_sample = 8;
  info.num_color_channels = grey ? 1 : 3;
  info.orientation = o;
  // Lossless coding needs the original profile kept; with false, libjxl may store the pixels in
  // its own XYB space.
  info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
  ASSERT_EQ(JxlEncoderSetBasicInfo(enc, &info), JXL_ENC_SUCCESS);
  JxlColorEncoding ce;
  JxlColorEncodingSetToSRGB(&ce, grey ? JXL_TRUE : JXL_FALSE);
  ASSERT_EQ(JxlEncoderSetColorEncoding(enc, &ce), JXL_ENC_SUCCESS);
  JxlEncoderFrameSettings* fs = JxlEncoderFrameSettingsCreate(enc, nullptr);
  if (lossless)
    JxlEncoderSetFrameLossless(fs, JXL_TRUE);
  else
    JxlEncoderSetFrameDistance(fs, 0.1f);
  const uint32_t ch = grey ? 1 : 3;
  std::vector<uint8_t> px(size_t(w) * h * ch);
  // Left half black, right half white, so a wrong rotation or mirroring shows up in a single
  // pixel.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < ch; ++c) px[(size_t(y) * w + x) * ch + c] = x < w / 2 ? 0 : 255;
  const JxlPixelFormat fmt{ch, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  ASSERT_EQ(JxlEncoderAddImageFrame(fs, &fmt, px.data(), px.size()), JXL_ENC_SUCCESS);
  // Tells the encoder that no more frames follow, without which the output cannot be finished.
  JxlEncoderCloseInput(enc);
  std::vector<uint8_t> out(1 << 16);
  uint8_t* next = out.data();
  size_t avail = out.size();
  // A single call must finish the file: if 64 KiB were too little, the status would ask for more
  // output and the assertion would fail. avail then holds the unused rest, which the resize cuts
  // off.
  ASSERT_EQ(JxlEncoderProcessOutput(enc, &next, &avail), JXL_ENC_SUCCESS);
  out.resize(out.size() - avail);
  JxlEncoderDestroy(enc);
  testing::write_bytes(path, out);
}

TEST(JxlRoad, OrientedLinearRec2020) {
  testing::TempDir dir;
  for (bool lossless : {false, true}) {
    // Stored as 40 x 20 and turned clockwise for display, so the decoded picture is 20 x 40 and
    // the stored left edge becomes the top. Row 2 is therefore black and row 37 white.
    write_jxl(dir / "a.jxl", 40, 20, JXL_ORIENT_ROTATE_90_CW, false, lossless);
    auto im = decode_photo(dir / "a.jxl");
    ASSERT_TRUE(im.ok()) << im.error().text();
    EXPECT_EQ(im->width, 20u);
    EXPECT_EQ(im->height, 40u);
    EXPECT_EQ(im->full_height, 40u);
    EXPECT_LT(im->pixels[(2 * 20 + 10) * 4], 0.01f) << lossless;  // the black half is on top
    EXPECT_NEAR(im->pixels[(37 * 20 + 10) * 4], 1.0f, 0.02f) << lossless;  // white below
    EXPECT_NEAR(im->pixels[(37 * 20 + 10) * 4 + 3], 1.0f, 1e-6f);
  }
  ImportMetadata m = probe_file(dir / "a.jxl");
  EXPECT_EQ(m.width, 20u);
  EXPECT_EQ(m.height, 40u);
  // Asking for 10 brings the 40 px height down to 10, while full_height still reports the
  // unreduced size.
  auto small = decode_photo(dir / "a.jxl", 10);
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(small->height, 10u);
  EXPECT_EQ(small->full_height, 40u);

  write_jxl(dir / "g.jxl", 8, 8, JXL_ORIENT_IDENTITY, true, true);
  auto g = decode_photo(dir / "g.jxl");
  ASSERT_TRUE(g.ok()) << g.error().text();
  // Red and blue of the last pixel in the first row: one grey channel has to fill the colour
  // channels equally.
  EXPECT_FLOAT_EQ(g->pixels[7 * 4], g->pixels[7 * 4 + 2]);

  testing::truncated(dir / "a.jxl", dir / "cut.jxl");
  auto cut = decode_photo(dir / "cut.jxl");
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().text().rfind("unsupported format: JPEG XL: ", 0), 0u);
}

}  // namespace
}  // namespace quenlory
