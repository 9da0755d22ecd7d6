// Gain and erase-patch PNG files, read by ImageMagick and by our readers.
#include <gtest/gtest.h>

#include <cmath>

#include "codecs/gain.h"
#include "codecs/patch.h"
#include "export_fixture.h"

namespace quenlory {
namespace {

using namespace export_testing;

LinearImage picture(uint32_t w, uint32_t h, float v) {
  LinearImage im;
  im.width = w;
  im.height = h;
  im.pixels.assign(size_t(w) * h * 4, v);
  return im;
}

// Sample of one channel (0 red .. 3 alpha) at (x, y) in 16 bits, from
// ImageMagick's pixel listing (straight values, also where alpha is 0).
int sample16(const std::string& path, int x, int y, int ch) {
  // The ^ and the colon pin the whole coordinate pair; without them 1,1 would also match 11,1 or
  // 1,10.
  const std::string line = output_of("convert " + q(path) + " -depth 16 txt:- | grep '^" +
                                     std::to_string(x) + "," + std::to_string(y) + ":'");
  // Samples the listing does not yield stay -1, which no 16-bit sample can equal.
  int v[4] = {-1, -1, -1, -1};
  std::sscanf(line.c_str() + line.find('('), "(%d,%d,%d,%d)", &v[0], &v[1], &v[2], &v[3]);
  return v[ch];
}

TEST(GainPng, StopsAndClamping) {
  Folder dir;
  const std::string path = dir / "sub/folder/gain.png";
  LinearImage first = picture(3, 2, 0.0f), second = picture(3, 2, 0.0f);
  second.pixels[4] = 0.25f;  // pixel 1 red: log2(0.265 / 0.015) = 4.14 stops
  // The limit of 4 cuts 4.14 stops to 4. The file maps -4..4 stops to 0..65535, so no gain is
  // 32767.5, rounded up to 32768, and 4 stops is 65535.
  ASSERT_TRUE(gain::write_gain_png(path, first, second, 4).ok());
  EXPECT_EQ(output_of("identify -format '%w %h %z %[channels]' " + q(path)), "3 2 16 srgba");
  EXPECT_EQ(sample16(path, 0, 0, 0), 32768);
  EXPECT_EQ(sample16(path, 1, 0, 0), 65535);
  EXPECT_EQ(sample16(path, 1, 0, 3), 65535);
  // A smaller limit cuts the gain but does not rescale the file: 1.5 stops is (1.5 + 4) / 8 *
  // 65535 = 45055.
  ASSERT_TRUE(gain::write_gain_png(path, first, second, 1.5f).ok());
  EXPECT_EQ(sample16(path, 1, 0, 0), 45055);
  auto back = gain::read_gain_png(path);
  ASSERT_TRUE(back.ok());
  // Zero stops has no exact 16-bit code: 32768 / 65535 * 8 - 4 = 0.000061.
  EXPECT_NEAR(back->values[0], 0.000061f, 1e-6);
  EXPECT_NEAR(back->values[4], 1.5f, 1e-4);
  EXPECT_EQ(back->values[3], 1.0f);
  EXPECT_EQ(gain::write_gain_png(path, first, picture(2, 2, 0), 4).error().message,
            "gain needs pictures of one size");
}

TEST(PatchPng, RoundTripAndRefusals) {
  Folder dir;
  ErasePatch p;
  // More than one 16-bit sample can hold (65535), so the frame width must survive being stored in
  // several.
  p.frame_width = 70000;
  p.frame_height = 3000;
  p.x = 12;
  p.y = 34;
  p.width = 4;
  p.height = 2;
  p.values.assign(4 * 2 * 4, 0.0f);
  p.values[0] = 64.5f;
  p.values[1] = 1.0f;
  p.values[3] = 0.5f;
  const std::string path = dir / "patch.png";
  ASSERT_TRUE(patch::write_patch_png(path, p).ok());
  // The 4x2 patch becomes 4x3: a header row comes first, so patch pixel (0, 0) sits at (0, 1) in
  // the file.
  EXPECT_EQ(output_of("identify -format '%w %h %z' " + q(path)), "4 3 16");
  // 64.5 is cut to 64, the top of the range, and 1.0 becomes sqrt(1 / 64) * 65535 = 8192.
  EXPECT_EQ(sample16(path, 0, 1, 0), 65535);
  EXPECT_EQ(sample16(path, 0, 1, 1), 8192);
  EXPECT_EQ(sample16(path, 0, 0, 0), 0x5345);
  auto back = patch::read_patch_png(path);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(back->frame_width, 70000u);
  EXPECT_EQ(back->y, 34u);
  EXPECT_FLOAT_EQ(back->values[0], 64.0f);
  EXPECT_NEAR(back->values[1], 1.0f, 1e-3);
  EXPECT_NEAR(back->values[3], 0.5f, 1e-4);

  // The count is right (3 * 2 * 4 = 24), so it is the width of 3 that is refused here, although
  // the message names the values too.
  p.width = 3;
  p.values.resize(3 * 2 * 4);
  EXPECT_EQ(patch::write_patch_png(path, p).error().message, "erase patch 3x2 with 24 values");
  const std::string plain = dir / "plain.png";
  ASSERT_EQ(std::system(("convert -size 8x8 xc:gray -depth 16 " + q(plain)).c_str()), 0);
  EXPECT_EQ(patch::read_patch_png(plain).error().message, "not a Generative Erase result");
  EXPECT_EQ(patch::read_patch_png(dir / "none.png").error().kind, CodecError::Kind::Io);
}

TEST(PatchPng, DisplayToWorking) {
  const auto w = patch::display_to_working(false, 1, 1, 1);
  for (float v : w) EXPECT_NEAR(v, 1.0f, 1e-5);
  // With true the filmic curve is undone as well, and display white goes back to a finite value
  // just below the curve's top.
  const auto s = patch::display_to_working(true, 1, 1, 1);
  // The filmic curve of the result gives back 0.995.
  const float x = s[0];
  EXPECT_NEAR(colour::filmic(x), 0.995f, 1e-4);
  const auto red = patch::display_to_working(false, 1, 0, 0);
  EXPECT_NEAR(red[0], 0.6274039f, 1e-6);
}

}  // namespace
}  // namespace quenlory
