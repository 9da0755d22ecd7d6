/*
 * Writes small Photoshop files with ImageMagick, decodes them and compares size, colour or error
 * text with what went in. The first test goes through decode_photo with a path; the refusal test
 * hands psd_in::decode_psd bytes it has patched or cut, so its failures start from one good file.
 * The last test feeds hand-made bytes to the PackBits and image resource readers.
 */
#include <gtest/gtest.h>

#include "codecs/decode.h"
#include "codecs/psd_in.h"
#include "fixture.h"

namespace quenlory {
namespace {

using testing::pixel;
using testing::q;
using testing::run;

TEST(PsdIn, ModesDepthsAndCompressions) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    const char* options;
    bool scene;
  } cases[] = {
      {"rgb.psd", "", false},
      {"raw.psd", "-compress None", false},
      {"deep.psd", "-depth 16", false},
      {"big.psb", "", false},
      {"grey.psd", "-colorspace Gray", false},
      {"cmyk.psd", "-colorspace CMYK", false},
      {"alpha.psd", "-alpha set -channel A -evaluate set 50% +channel", false},
  };
  for (const Case& c : cases) {
    run("convert -size 33x17 xc:'rgb(255,255,255)' " + std::string(c.options) + " " +
        q(dir / c.name));
    auto im = decode_photo(dir / c.name);
    ASSERT_TRUE(im.ok()) << c.name << ": " << im.error().text();
    EXPECT_EQ(im->width, 33u) << c.name;
    EXPECT_EQ(im->height, 17u) << c.name;
    EXPECT_EQ(im->scene_referred, c.scene) << c.name;
    // The last pixel of the picture, so rows that end early show. The loop takes in alpha, which
    // has to be 1 even for alpha.psd, written at 50%.
    const float* p = pixel(*im, 32, 16);
    for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(p[ch], 1.0f, 2e-3f) << c.name << " " << ch;
  }
  // Mid grey through each mode: grey stays grey.
  for (const char* opts : {"", "-colorspace Gray", "-colorspace CMYK"}) {
    run("convert -size 8x8 xc:'gray(50%)' " + std::string(opts) + " " + q(dir / "mid.psd"));
    auto im = decode_photo(dir / "mid.psd");
    ASSERT_TRUE(im.ok()) << opts;
    EXPECT_NEAR(pixel(*im, 4, 4)[0], colour::srgb_decode(0.5f), 0.01f) << opts;
    EXPECT_NEAR(pixel(*im, 4, 4)[0], pixel(*im, 4, 4)[2], 1e-4f) << opts;
  }
}

TEST(PsdIn, RefusalsUseTheirSentences) {
  testing::TempDir dir;
  run("convert -size 16x16 xc:red " + q(dir / "ok.psd"));
  const auto good = testing::read_bytes(dir / "ok.psd");
  const std::string damaged = "unsupported format: This Photoshop file is damaged";
  // Offsets count from the start of the file and the patch must fit inside it; the header's
  // numbers are big-endian. Success gives "decoded", so a file accepted by mistake fails the
  // comparison too.
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    auto b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + at);
    auto r = psd_in::decode_psd(b);
    return r.ok() ? std::string("decoded") : r.error().text();
  };
  for (uint8_t mode : {0, 2, 7, 8, 9})  // bitmap, indexed, multichannel, duotone, Lab
    EXPECT_EQ(with(24, {0, mode}), "unsupported format: Photoshop color mode " +
                                       std::to_string(mode) + " (Grayscale, RGB and CMYK open)");
  EXPECT_EQ(with(4, {0, 3}), damaged);         // version
  EXPECT_EQ(with(22, {0, 12}), damaged);       // depth
  EXPECT_EQ(with(12, {0, 1}), damaged);        // channels
  EXPECT_EQ(with(14, {0, 0, 0, 0}), damaged);  // height 0
  // A claimed 2^31 x 2^31 picture is refused before any allocation.
  EXPECT_EQ(with(14, {0x80, 0, 0, 0, 0x80, 0, 0, 0}), damaged);
  // 16384 by 16384 lies within the format's 30,000 a side, but just the data of a 16 x 16 picture
  // follows.
  EXPECT_EQ(with(14, {0, 0, 0x40, 0, 0, 0, 0x40, 0}), damaged);
  // Empty, inside the signature, the version and the reserved bytes, shortly past the 26-byte
  // header, and one byte short of whole.
  for (size_t n : {size_t(0), size_t(3), size_t(5), size_t(11), size_t(30), good.size() - 1}) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + std::min(n, good.size()));
    auto r = psd_in::decode_psd(cut);
    ASSERT_FALSE(r.ok()) << n;
    EXPECT_EQ(r.error().text(), damaged) << n;
  }
}

TEST(PsdIn, PackBitsAndResources) {
  using B = std::vector<uint8_t>;
  EXPECT_EQ(psd_in::unpack_bits(B{2, 1, 2, 3}, 3), (B{1, 2, 3}));
  // 0xFD is -3 as a signed byte, and 1 - (-3) = 4 copies of the next byte.
  EXPECT_EQ(psd_in::unpack_bits(B{0xFD, 7}, 4), (B{7, 7, 7, 7}));
  EXPECT_EQ(psd_in::unpack_bits(B{0x80, 0, 9}, 2), (B{9, 0}));                // 128 is skipped
  EXPECT_EQ(psd_in::unpack_bits(B{0xFD, 7}, 2), (B{7, 7}));                   // surplus dropped
  EXPECT_EQ(psd_in::unpack_bits(B{5, 1}, 3), (B{1, 0, 0}));                   // short row padded
  const B res = {'8', 'B', 'I', 'M', 0x04, 0x0C, 0, 0,   0,   0, 0, 1, 9, 0,  // odd data, padded
                 '8', 'B', 'I', 'M', 0x04, 0x0F, 2, 'a', 'b', 0, 0, 0, 0, 2, 5, 6};
  EXPECT_EQ(psd_in::icc_resource(res), (B{5, 6}));
  // The profile's block claims two bytes and one is left: no profile comes back, rather than a
  // short one.
  EXPECT_FALSE(psd_in::icc_resource(B(res.begin(), res.end() - 1)));
  EXPECT_FALSE(psd_in::icc_resource(B{'8', 'B', 'I', 'X', 4, 15, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace quenlory
