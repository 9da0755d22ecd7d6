/*
 * Decodes pictures made by ImageMagick, and a few built by hand, and checks the linear Rec.2020
 * floats that come out, together with sizes, orientation, thumbnails, hashes and errors. The
 * expected colours come from expected(), which applies the sRGB curve and the Rec.709 to Rec.2020
 * matrix on its own. Lossless kinds get a tight tolerance or exact equality, lossy ones more room.
 * Some tests set two roads through the decoder against each other, where the result must be the
 * same bit for bit. Most tests work in their own temporary directory and need the convert program,
 * some also exiftool.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <tbb/parallel_for.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "codecs/decode.h"
#include "codecs/icc.h"
#include "codecs/still.h"
#include "fixture.h"

namespace quenlory {
namespace {

using testing::pixel;
using testing::q;
using testing::run;

// Linear Rec.2020 of an 8-bit sRGB colour.
std::array<float, 3> expected(int r, int g, int b) {
  const float c[3] = {colour::srgb_decode(r / 255.0f), colour::srgb_decode(g / 255.0f),
                      colour::srgb_decode(b / 255.0f)};
  // Row by row: the first three entries make red, the next three green, the last three blue.
  const float* m = colour::kRec709ToRec2020;
  return {m[0] * c[0] + m[1] * c[1] + m[2] * c[2], m[3] * c[0] + m[4] * c[1] + m[5] * c[2],
          m[6] * c[0] + m[7] * c[1] + m[8] * c[2]};
}

// Compares the three colours only; alpha needs a check of its own. The tolerance is in linear
// light.
void expect_colour(const LinearImage& im, uint32_t x, uint32_t y, std::array<float, 3> want,
                   float tol, const std::string& what) {
  const float* p = pixel(im, x, y);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], want[c], tol) << what << " channel " << c;
}

TEST(StillDecode, EveryKindDecodesToLinearRec2020) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    const char* options;
    float tol;
  } cases[] = {
      {"a.jpg", "-quality 98", 0.02f},
      {"a.png", "", 1e-3f},
      {"a16.png", "-depth 16", 1e-3f},
      {"a.tif", "", 1e-3f},
      {"a.webp", "-quality 100", 0.02f},
      {"a.gif", "", 0.02f},
      {"a.bmp", "", 1e-3f},
      {"a8.bmp", "-type Palette", 1e-3f},
      {"a2.bmp", "BMP2:", 1e-3f},
      {"a.psd", "", 1e-3f},
      {"tiled.tif", "-define tiff:tile-geometry=16x16", 1e-3f},
      {"planar.tif", "-interlace plane", 1e-3f},
      {"deep.tif", "-depth 16 -compress zip", 1e-3f},
      {"pal.tif", "-type Palette", 1e-3f},
      {"a.heic", "-quality 95", 0.03f},
      {"a.avif", "-quality 95", 0.03f},
  };
  const auto want = expected(200, 100, 50);
  for (const Case& c : cases) {
    std::string name = c.name, opts = c.options, out = q(dir / name);
    // BMP2: is a prefix to the output name, not an option, so it moves from the options to the
    // front of the quoted path.
    if (opts == "BMP2:") opts = "", out = "BMP2:" + out;
    run("convert -size 40x30 xc:'rgb(200,100,50)' " + opts + " " + out);
    auto im = decode_photo(dir / name);
    ASSERT_TRUE(im.ok()) << name << ": " << im.error().text();
    EXPECT_EQ(im->width, 40u) << name;
    EXPECT_EQ(im->height, 30u) << name;
    // With no size limit the full size is the decoded size.
    EXPECT_EQ(im->full_width, 40u) << name;
    EXPECT_EQ(im->pixels.size(), 40u * 30 * 4) << name;
    EXPECT_FALSE(im->scene_referred) << name;
    expect_colour(*im, 20, 15, want, c.tol, name);
    EXPECT_FLOAT_EQ(pixel(*im, 3, 3)[3], 1.0f) << name;
  }
}

TEST(StillDecode, EveryEightBitValueDecodesExactly) {
  testing::TempDir dir;
  std::string rgba, grey;
  for (int i = 0; i < 256; ++i) {
    // The cast to char keeps the low eight bits, so blue wraps round: i = 40 gives 280, stored as
    // 24. The expected value below does the same with & 255.
    rgba += {char(i), char(255 - i), char(i * 7), char(i)};
    grey += char(i);
  }
  // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
  // before convert reads them.
  std::ofstream(dir / "in.rgba", std::ios::binary) << rgba;
  std::ofstream(dir / "in.gray", std::ios::binary) << grey;
  run("convert -size 256x1 -depth 8 rgba:" + q(dir / "in.rgba") + " " + q(dir / "a.png"));
  run("convert -size 256x1 -depth 8 gray:" + q(dir / "in.gray") + " " + q(dir / "g.png"));
  auto a = decode_photo(dir / "a.png");
  auto g = decode_photo(dir / "g.png");
  ASSERT_TRUE(a.ok() && g.ok());
  for (int i = 0; i < 256; ++i) {
    const float* p = pixel(*a, uint32_t(i), 0);
    auto want = expected(i, 255 - i, (i * 7) & 255);
    // Exact equality: alpha is plain i / 255 without the curve, and colours are not multiplied by
    // it. At i = 0 the pixel is fully transparent and its green of 255 must still come through. A
    // decoder that orders the float sums differently may fail here.
    EXPECT_EQ(std::vector<float>(p, p + 4),
              (std::vector<float>{want[0], want[1], want[2], i / 255.0f}))
        << i;
    p = pixel(*g, uint32_t(i), 0);
    want = expected(i, i, i);
    EXPECT_EQ(std::vector<float>(p, p + 4), (std::vector<float>{want[0], want[1], want[2], 1.0f}))
        << i;
  }
}

// Large pictures without a profile decode their samples through a table of
// the sRGB curve: every 16-bit value and any other float comes out bit for
// bit as from the curve itself, which small pictures still take.
TEST(StillDecode, LargePicturesDecodeLikeTheCurveBitForBit) {
  // 65536 + 256 + 8 + 3000 = 68800 values, padded to 68802, make 22934 pixels. That has to stay
  // above the size at which the table is used, or both sides take the curve and the test shows
  // nothing.
  std::vector<float> values;
  for (uint32_t k = 0; k < 65536; ++k) values.push_back(float(k) / 65535.0f);
  for (int k = 0; k < 256; ++k) values.push_back(float(k) / 255.0f);
  // Values off the grid or outside 0 to 1: negative zero, just above a half and above one, far
  // above one, not a number and infinity.
  for (float v : {-0.5f, -0.0f, 0.00001f, 0.5000001f, 1.0f + 1e-6f, 3.0f, NAN, INFINITY})
    values.push_back(v);
  // A scattered run from -0.1 to about 1.1, so samples between the 16-bit steps and a little out
  // of range are met too.
  for (int k = 0; k < 3000; ++k) values.push_back(float(k * 7919 % 12007) / 10000.0f - 0.1f);
  while (values.size() % 3) values.push_back(0.25f);
  std::vector<float> rgba;
  for (size_t i = 0; i < values.size(); i += 3)
    rgba.insert(rgba.end(), {values[i], values[i + 1], values[i + 2], 1.0f});
  const uint32_t n = uint32_t(rgba.size() / 4);
  const LinearImage whole = still::to_linear(n, 1, rgba, std::nullopt, false, n, 1);
  // Pieces of at most 20,000 pixels, too few for the table.
  for (uint32_t at = 0; at < n; at += 20000) {
    const uint32_t m = std::min(n - at, 20000u);
    std::vector<float> part(rgba.begin() + at * 4, rgba.begin() + (at + m) * 4);
    const LinearImage small = still::to_linear(m, 1, part, std::nullopt, false, m, 1);
    // Compared as bytes, because with == a NaN would differ from itself and -0 would equal +0.
    ASSERT_EQ(std::memcmp(small.pixels.data(), whole.pixels.data() + size_t(at) * 4,
                          small.pixels.size() * sizeof(float)),
              0)
        << "pixels from " << at;
  }
}

TEST(StillDecode, DeepGreyAlphaAndCmykSamples) {
  testing::TempDir dir;
  // 1000/65535 has no 8-bit equivalent: a 16-bit road keeps it.
  run("convert -size 4x4 xc:'gray(1.525902%)' -depth 16 " + q(dir / "deep.png"));
  auto deep = decode_photo(dir / "deep.png");
  ASSERT_TRUE(deep.ok()) << deep.error().text();
  // The nearest 8-bit value, 4/255, would come out about 3.3e-5 higher, so the tolerance of 2e-5
  // catches a loss of depth.
  EXPECT_NEAR(pixel(*deep, 1, 1)[0], colour::srgb_decode(1000.0f / 65535.0f), 2e-5f);

  run("convert -size 4x4 xc:'graya(50%,0.5)' " + q(dir / "ga.png"));
  auto ga = decode_photo(dir / "ga.png");
  ASSERT_TRUE(ga.ok()) << ga.error().text();
  EXPECT_NEAR(pixel(*ga, 0, 0)[3], 0.5f, 0.01f);
  EXPECT_FLOAT_EQ(pixel(*ga, 0, 0)[0], pixel(*ga, 0, 0)[2]);

  // Bilevel Group 4 (min-is-white) goes through libtiff's RGBA reader.
  run("convert -size 8x8 xc:black -size 8x8 xc:white +append -monochrome -compress Group4 " +
      q(dir / "bw.tif"));
  auto bw = decode_photo(dir / "bw.tif");
  ASSERT_TRUE(bw.ok()) << bw.error().text();
  EXPECT_EQ(bw->width, 16u);
  EXPECT_LT(pixel(*bw, 2, 2)[0], 1e-3f);
  EXPECT_NEAR(pixel(*bw, 12, 2)[0], 1.0f, 1e-3f);

  run("convert -size 8x8 xc:red -colorspace CMYK " + q(dir / "cmyk.tif"));
  auto cmyk = decode_photo(dir / "cmyk.tif");
  ASSERT_TRUE(cmyk.ok()) << cmyk.error().text();
  expect_colour(*cmyk, 4, 4, expected(255, 0, 0), 0.01f, "cmyk tiff");

  run("convert -size 8x8 xc:red -colorspace CMYK -quality 98 " + q(dir / "cmyk.jpg"));
  auto cj = decode_photo(dir / "cmyk.jpg");
  ASSERT_TRUE(cj.ok()) << cj.error().text();
  expect_colour(*cj, 4, 4, expected(255, 0, 0), 0.03f, "cmyk jpeg");

  // ImageMagick 6 complains about the float predictor tag but writes the file.
  run("convert -size 6x6 xc:'gray(40%)' -define quantum:format=floating-point -depth 32 -compress "
      "None " +
      q(dir / "float.tif") + "; test -s " + q(dir / "float.tif"));
  auto fl = decode_photo(dir / "float.tif");
  ASSERT_TRUE(fl.ok()) << fl.error().text();
  EXPECT_TRUE(fl->scene_referred);
  // No profile: taken as linear Rec.709, only the matrix applies (grey stays 0.4).
  EXPECT_NEAR(pixel(*fl, 2, 2)[1], 0.4f, 1e-3f);
  // Its thumbnail is display-encoded through the filmic curve, not the raw linear value.
  auto th = decode_thumbnail(dir / "float.tif", 6);
  ASSERT_TRUE(th.ok());
  const float shown = colour::srgb_encode(colour::filmic(0.4f));
  // The index is the green byte of pixel (2, 2) in a picture 6 wide: (2 * 6 + 2) * 4 + 1 = 57.
  EXPECT_NEAR(th->bytes[(2 * 6 + 2) * 4 + 1], shown * 255.0f, 1.5f);
}

TEST(StillDecode, GifFirstFrameInterlaceAndTransparency) {
  testing::TempDir dir;
  run("convert -size 20x12 xc:red -size 20x12 xc:blue -interlace GIF " + q(dir / "anim.gif"));
  auto anim = decode_photo(dir / "anim.gif");
  ASSERT_TRUE(anim.ok()) << anim.error().text();
  // Interlaced GIFs store row 0 in the first pass and the odd rows in the last, so rows 5 and 11
  // show that the passes were read to the end. Blue would mean the second frame.
  for (uint32_t y : {0u, 5u, 11u})
    expect_colour(*anim, 10, y, expected(255, 0, 0), 1e-3f, "first frame");
  run("convert -size 8x8 xc:none -fill blue -draw 'point 1,1' " + q(dir / "clear.gif"));
  auto clear = decode_photo(dir / "clear.gif");
  ASSERT_TRUE(clear.ok()) << clear.error().text();
  EXPECT_EQ(pixel(*clear, 0, 0)[3], 0.0f);
  EXPECT_EQ(pixel(*clear, 1, 1)[3], 1.0f);
}

// Adobe RGB (1998), built from its primaries, as an ICC file.
// A profile as ICC bytes; closes the profile and frees its curve.
std::vector<uint8_t> profile_bytes(cmsHPROFILE p, cmsToneCurve* curve) {
  // The first call, without a buffer, gives just the size; the second writes the bytes. Both
  // handles are used up here, so the caller must not touch them again.
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<uint8_t> out(n);
  cmsSaveProfileToMem(p, out.data(), &n);
  cmsCloseProfile(p);
  cmsFreeToneCurve(curve);
  return out;
}

std::vector<uint8_t> adobe_rgb_profile() {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE prim{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* g = cmsBuildGamma(nullptr, 2.19921875);
  // The three channels share one curve, which is why profile_bytes gets it once and frees it once.
  cmsToneCurve* curves[3] = {g, g, g};
  return profile_bytes(cmsCreateRGBProfile(&white, &prim, curves), g);
}

TEST(StillDecode, EmbeddedProfileIsHonoured) {
  testing::TempDir dir;
  testing::write_bytes(dir / "adobe.icc", adobe_rgb_profile());
  for (const char* name : {"red.png", "red.jpg", "red.tif"}) {
    run("convert -size 4x4 xc:'rgb(255,0,0)' -quality 100 -profile " + q(dir / "adobe.icc") + " " +
        q(dir / name));
    // Makes sure convert did embed the profile; without it the colours below would test something
    // else.
    ASSERT_TRUE(icc::embedded_icc(dir / name).has_value()) << name;
    auto im = decode_photo(dir / name);
    ASSERT_TRUE(im.ok()) << im.error().text();
    // Adobe red has sRGB red's chromaticity at 1.4 times its luminance (sRGB red gives 0.627).
    const float* p = pixel(*im, 1, 1);
    EXPECT_NEAR(p[0], 0.877f, 0.01f) << name;
    EXPECT_NEAR(p[1], 0.0966f, 0.005f) << name;
  }
  // A bare ICC file is not a picture with a profile inside, so it gives nothing.
  EXPECT_FALSE(icc::embedded_icc(dir / "adobe.icc").has_value());

  // A linear grey profile: 50 % grey is 0.5 in linear light, not the sRGB 0.214.
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  const auto bytes = profile_bytes(cmsCreateGrayProfile(cmsD50_xyY(), linear), linear);
  testing::write_bytes(dir / "grey.icc", bytes);
  run("convert -size 4x4 xc:'gray(50%)' -colorspace Gray -quality 100 -profile " +
      q(dir / "grey.icc") + " " + q(dir / "grey.jpg"));
  auto g = decode_photo(dir / "grey.jpg");
  ASSERT_TRUE(g.ok()) << g.error().text();
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel(*g, 2, 2)[c], 0.5f, 0.01f) << c;
  EXPECT_FLOAT_EQ(pixel(*g, 2, 2)[3], 1.0f);
}

TEST(StillDecode, ExifOrientationIsApplied) {
  testing::TempDir dir;
  // Left half black, right half white, stored 60 x 40; orientation 6 turns it clockwise.
  run("convert -size 30x40 xc:black -size 30x40 xc:white +append -quality 95 " + q(dir / "o.jpg"));
  // Changes the metadata alone; the stored pixels stay 60 x 40.
  run("exiftool -overwrite_original -Orientation#=6 " + q(dir / "o.jpg"));
  auto im = decode_photo(dir / "o.jpg");
  ASSERT_TRUE(im.ok()) << im.error().text();
  EXPECT_EQ(im->width, 40u);
  EXPECT_EQ(im->height, 60u);
  EXPECT_EQ(im->full_width, 40u);
  EXPECT_EQ(im->full_height, 60u);
  EXPECT_LT(pixel(*im, 20, 5)[0], 0.05f);   // top: the black half
  EXPECT_GT(pixel(*im, 20, 55)[0], 0.95f);  // bottom: the white half
  auto th = decode_thumbnail(dir / "o.jpg", 120);
  ASSERT_TRUE(th.ok());
  EXPECT_EQ(th->width, 80u);
  EXPECT_EQ(th->height, 120u);
  // Pixel (40, 10) of a thumbnail 80 wide, in the black half; the next line looks at row 110, in
  // the white half.
  EXPECT_LT(th->bytes[(10 * 80 + 40) * 4], 20);
  EXPECT_GT(th->bytes[(110 * 80 + 40) * 4], 235);
}

TEST(StillDecode, JpegRowsConvertedWhileDecodingMatchTheWholePictureRoad) {
  // Orientation 2 (mirrored) takes the road that converts after the decode.
  testing::TempDir dir;
  run("convert -size 90x700 plasma:red-blue -seed 3 -quality 90 " + q(dir / "a.jpg"));
  // A copy whose metadata alone changes: both files hold the same compressed data, so a difference
  // can come only from the way it is converted.
  run("cp " + q(dir / "a.jpg") + " " + q(dir / "m.jpg"));
  run("exiftool -overwrite_original -Orientation#=2 " + q(dir / "m.jpg"));
  auto a = decode_photo(dir / "a.jpg");
  auto m = decode_photo(dir / "m.jpg");
  ASSERT_TRUE(a.ok() && m.ok());
  ASSERT_EQ(a->pixels.size(), m->pixels.size());
  // Differences are counted and checked once, as a check per pixel could print 63,000 failures.
  // The mirror puts x at 89 - x, and 16 bytes are one RGBA pixel.
  size_t differ = 0;
  for (uint32_t y = 0; y < 700; ++y)
    for (uint32_t x = 0; x < 90; ++x)
      differ += std::memcmp(pixel(*a, x, y), pixel(*m, 89 - x, y), 16) != 0;
  EXPECT_EQ(differ, 0u);
}

TEST(StillDecode, LargeJpegDecodesScaledWithItsFullSize) {
  testing::TempDir dir;
  run("convert -size 3000x2000 gradient:white-black -quality 90 " + q(dir / "big.jpg"));
  auto im = decode_photo(dir / "big.jpg", 256);
  ASSERT_TRUE(im.ok()) << im.error().text();
  EXPECT_EQ(im->width, 256u);
  // 2000 * 256 / 3000 = 170.67, rounded to 171.
  EXPECT_EQ(im->height, 171u);
  EXPECT_EQ(im->full_width, 3000u);
  EXPECT_EQ(im->full_height, 2000u);
  EXPECT_GT(pixel(*im, 128, 2)[1], 0.9f);
  EXPECT_LT(pixel(*im, 128, 168)[1], 0.05f);
}

TEST(Thumbnail, FitsIntoTheSquareAndFallsBack) {
  testing::TempDir dir;
  run("convert -size 100x50 xc:gray " + q(dir / "small.jpg"));
  auto small = decode_thumbnail(dir / "small.jpg", 480);
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(small->width, 480u);
  EXPECT_EQ(small->height, 240u);
  EXPECT_EQ(small->bytes.size(), 480u * 240 * 4);

  run("convert -size 1x3000 xc:gray " + q(dir / "tall.png"));
  auto tall = decode_thumbnail(dir / "tall.png", 480);
  ASSERT_TRUE(tall.ok());
  // 3000 rows shrink to 480, a factor of 6.25, which would leave 0.16 of a column; the width must
  // stop at 1 and not round to 0.
  EXPECT_EQ(tall->width, 1u);
  EXPECT_EQ(tall->height, 480u);

  // A PSD named .jpg: the JPEG road fails, the still decoder sniffs it.
  run("convert -size 20x10 xc:blue " + q(dir / "doc.psd"));
  std::filesystem::copy_file(dir / "doc.psd", dir / "x.jpg");
  auto photo = decode_photo(dir / "x.jpg");
  ASSERT_TRUE(photo.ok()) << photo.error().text();
  EXPECT_EQ(photo->width, 20u);
  auto th = decode_thumbnail(dir / "x.jpg", 480);
  ASSERT_TRUE(th.ok()) << th.error().text();
  EXPECT_EQ(th->width, 20u);  // full decoders never enlarge
  EXPECT_EQ(th->bytes[2], 255);
}

TEST(Dhash, UniformAndFallingPictures) {
  testing::TempDir dir;
  run("convert -size 64x64 xc:gray " + q(dir / "flat.png"));
  auto flat = dhash(dir / "flat.png");
  ASSERT_TRUE(flat.ok());
  // 64 bits in 16 hex digits. Equal neighbours give 0 bits, so a flat picture is all zeros.
  EXPECT_EQ(*flat, "0000000000000000");
  // The turn puts the white end on the left. Brightness then falls from left to right in every
  // row, which sets each bit.
  run("convert -size 64x90 gradient:white-black -rotate -90 " + q(dir / "fall.png"));
  auto fall = dhash(dir / "fall.png");
  ASSERT_TRUE(fall.ok());
  EXPECT_EQ(*fall, "ffffffffffffffff");
  EXPECT_EQ(dhash(dir / "missing.png").error().kind, CodecError::Kind::Io);
}

TEST(StillDecode, BadInputGivesErrorsNeverCrashes) {
  testing::TempDir dir;
  for (const char* name :
       {"t.jpg", "t.png", "t.tif", "t.webp", "t.gif", "t.bmp", "t.psd", "t.heic", "t.avif"}) {
    run("convert -size 64x64 plasma:fractal -seed 1 " + q(dir / name));
    // For the cut JPEG the three calls have to return, whatever they return; the checks below are
    // for the other kinds.
    const auto cut = testing::truncated(dir / name, dir / ("cut-" + std::string(name)));
    auto im = decode_photo(cut);
    auto th = decode_thumbnail(cut, 64);
    auto h = dhash(cut);
    // libjpeg pads a cut JPEG with grey and carries on; every other kind must fail.
    if (std::string(name) != "t.jpg") {
      ASSERT_FALSE(im.ok()) << name;
      EXPECT_FALSE(im.error().text().empty());
      EXPECT_FALSE(th.ok()) << name;
    }
  }
  testing::write_bytes(dir / "noise.xyz", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  auto noise = decode_photo(dir / "noise.xyz");
  ASSERT_FALSE(noise.ok());
  // An extension nobody knows, with bytes that match no format, is an Image error: the file could
  // be read but not understood. Files that cannot be read give Io, and so does a directory.
  EXPECT_EQ(noise.error().kind, CodecError::Kind::Image);
  testing::write_bytes(dir / "empty.png", {});
  EXPECT_FALSE(decode_photo(dir / "empty.png").ok());
  auto missing = decode_photo(dir / "none.png");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, CodecError::Kind::Io);
  EXPECT_EQ(decode_photo(dir.path()).error().kind, CodecError::Kind::Io);
}

TEST(StillDecode, ConcurrentDecodesAgree) {
  testing::TempDir dir;
  const char* names[] = {"c.jpg", "c.png", "c.tif", "c.webp", "c.gif", "c.bmp", "c.psd", "c.heic"};
  std::vector<std::vector<float>> once;
  // The reference results are made one at a time, before the threads start. The limit of 40 is
  // below the width of 48, so the shrinking runs in parallel too.
  for (const char* n : names) {
    run("convert -size 48x32 plasma:fractal -seed 5 " + q(dir / n));
    auto im = decode_photo(dir / n, 40);
    ASSERT_TRUE(im.ok()) << n;
    once.push_back(im->pixels);
  }
  std::atomic<int> mismatches = 0;
  // 64 rounds over 8 names decode each file 8 times, with a failing decode in between, so shared
  // state in a codec or in its error handling would show. Threads only count mismatches; the check
  // comes after they have finished.
  tbb::parallel_for(0, 64, [&](int i) {
    const size_t k = size_t(i) % std::size(names);
    auto im = decode_photo(dir / names[k], 40);
    if (!im || im->pixels != once[k]) ++mismatches;
    auto cut = decode_photo(dir / "missing.tif");
    if (cut) ++mismatches;
  });
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(StillDecode, RawNamesByExtension) {
  // No files are made, as the name alone decides. Upper case, several dots and an extension that
  // starts with a digit must pass.
  for (const char* yes : {"IMG_0001.CR3", "a.tar.ARW", "x/y.dng", "z.3fr"})
    EXPECT_TRUE(is_raw_path(yes)) << yes;
  // .arw is a hidden file's name without an extension, and .dngx and .dn show that the whole
  // extension has to match, not a part of it.
  for (const char* no : {".arw", "photo.dngx", "photo.dn", "noext", "..", "a.jpg"})
    EXPECT_FALSE(is_raw_path(no)) << no;
}

}  // namespace
}  // namespace quenlory
