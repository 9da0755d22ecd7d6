/*
 * Builds small DNG files with libtiff and checks what the RAW road makes of them: developed
 * pixels, embedded previews, thumbnails, metadata and errors. write_dng sets known matrices,
 * neutral, orientation and sensor values, and the tests work out the expected sizes and colour
 * temperature from those. The white point and flip tables are tested on plain numbers without a
 * file. The first developing test also needs the dcraw_emu and exiftool programs on the path.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <ctime>

#include "codecs/decode.h"
#include "codecs/probe.h"
#include "codecs/raw.h"
#include "codecs/whitepoint.h"
#include "fixture.h"

namespace quenlory {
namespace {

using testing::q;
using testing::run;

// DNG colour matrices lead from XYZ to camera colours, row by row. The two have to differ enough
// to give different temperatures for the same balance, or the check on which one was used proves
// nothing.
constexpr float kMatrixA[9] = {1.2f, -0.3f, 0.1f, -0.4f, 1.3f,
                               0.1f, 0.0f,  0.2f, 0.7f};  // illuminant A
constexpr float kMatrixD65[9] = {0.8f, -0.2f, 0.0f, -0.5f, 1.4f, 0.1f, -0.1f, 0.3f, 0.6f};  // D65

// A small RGGB CFA DNG written with libtiff: flat sensor values, two colour
// matrices (A first, D65 second), an as-shot neutral and an orientation.
// Mono writes LinearRaw (34892) grey samples. With a preview, IFD0 holds a pw x ph 8-bit RGB
// picture and the CFA data sits in a sub-IFD.
void write_dng(const std::filesystem::path& path, uint32_t w, uint32_t h, uint16_t orientation,
               uint32_t pw = 0, uint32_t ph = 0, bool mono = false) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  // An ASSERT in this helper returns from the helper alone; the calling test carries on with
  // whatever file is there.
  ASSERT_NE(tif, nullptr);
  if (pw > 0) {
    uint64_t sub = 0;
    const uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, pw);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, ph);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_MAKE, "Quenlory");
    TIFFSetField(tif, TIFFTAG_MODEL, "Test Body ");
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Quenlory Test Body");
    // Announces one sub-IFD. libtiff writes the next directory as the child of this one and fills
    // in the offset, so the zero in sub is a placeholder and the CFA directory has to come
    // straight after TIFFWriteDirectory.
    TIFFSetField(tif, TIFFTAG_SUBIFD, 1, &sub);
    std::vector<uint8_t> row(size_t(pw) * 3);
    for (uint32_t x = 0; x < pw; ++x) row[x * 3] = 250, row[x * 3 + 1] = 10, row[x * 3 + 2] = 10;
    for (uint32_t y = 0; y < ph; ++y) ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
    ASSERT_TRUE(TIFFWriteDirectory(tif));
  }
  const uint8_t version[4] = {1, 4, 0, 0};
  const uint16_t dim[2] = {2, 2};
  const uint8_t pattern[4] = {0, 1, 1, 2};
  const float neutral[3] = {0.5f, 1.0f, 0.8f};
  // After a preview these tags go into a new, empty directory, which is why make, model and DNG
  // version are set a second time.
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, mono ? 34892 : PHOTOMETRIC_CFA);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Set beside the sensor data only. The preview directory has no orientation of its own, so a
  // preview can turn upright only by this one.
  TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
  TIFFSetField(tif, TIFFTAG_MAKE, "Quenlory");
  TIFFSetField(tif, TIFFTAG_MODEL, "Test Body ");
  if (!mono) {
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, dim);
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
  }
  TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
  TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Quenlory Test Body");
  TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, kMatrixA);
  TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 17);
  TIFFSetField(tif, TIFFTAG_COLORMATRIX2, 9, kMatrixD65);
  TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT2, 21);
  TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
  std::vector<uint16_t> row(w);
  for (uint32_t y = 0; y < h; ++y) {
    // A checkerboard of 8 x 8 squares: x = 8, y = 0 gives 8100, x = 8, y = 8 gives 8000. The
    // squares hold whole 2 x 2 CFA cells, so the four sites of a cell read the same value.
    for (uint32_t x = 0; x < w; ++x) row[x] = uint16_t(8000 + 100 * ((x / 8 + y / 8) % 2));
    ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
  }
  TIFFClose(tif);
}

TEST(Whitepoint, KnownWhites) {
  EXPECT_EQ(whitepoint::kelvin_of_xyz(0.95047, 1.0, 1.08883), 6510.0f);
  EXPECT_EQ(whitepoint::kelvin_of_xyz(0.9642, 1.0, 0.8251), 5000.0f);
  EXPECT_FALSE(whitepoint::kelvin_of_xyz(0.0, 1.0, 1.0));
  EXPECT_FALSE(whitepoint::kelvin_of_xyz(1.0, 1.0, -1.0));
  const float ones[3] = {1, 1, 1}, identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, zero[9] = {};
  // Equal multipliers and an identity matrix lead to X = Y = Z, the equal-energy white. The zero
  // matrix below has no inverse and so gives no temperature.
  EXPECT_EQ(whitepoint::as_shot_kelvin(ones, identity), 5450.0f);
  EXPECT_FALSE(whitepoint::as_shot_kelvin(ones, zero));
  const float bad[3] = {1, 0, 1};
  EXPECT_FALSE(whitepoint::as_shot_kelvin(bad, identity));
  // The second row is twice the first, so this matrix cannot be inverted either, though it is not
  // zero.
  const float singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
  EXPECT_FALSE(whitepoint::as_shot_kelvin(ones, singular));
}

TEST(Raw, FlipValuesBecomeExifOrientations) {
  const int flips[] = {0, 1, 2, 3, 4, 5, 6, 7};
  // The flip is made of bits: 1 mirrors left to right, 2 top to bottom, 4 swaps the axes. So 3 is
  // both mirrors, a half turn, which EXIF also calls 3, while 2 alone is EXIF 4.
  const uint8_t exif[] = {1, 2, 4, 3, 5, 8, 6, 7};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(raw::orientation_of_flip(flips[i]), exif[i]) << flips[i];
}

TEST(Raw, CfaDngDevelopsShrinksAndProbes) {
  testing::TempDir dir;
  write_dng(dir / "shot.dng", 96, 64, 6);
  auto full = decode_photo(dir / "shot.dng");
  ASSERT_TRUE(full.ok()) << full.error().text();
  EXPECT_EQ(full->camera, "Quenlory Test Body");
  EXPECT_TRUE(full->scene_referred);
  // Orientation 6: upright, as LibRaw's own developer turns it.
  EXPECT_EQ(full->width, 64u);
  EXPECT_EQ(full->height, 96u);
  // LibRaw's sample developer writes shot.dng.tiff beside its input, a second opinion on which way
  // up the picture goes.
  ASSERT_EQ(std::system(("dcraw_emu -T " + q(dir / "shot.dng") + " >/dev/null 2>&1").c_str()), 0);
  TIFF* developed = TIFFOpen((dir / "shot.dng.tiff").c_str(), "r");
  ASSERT_NE(developed, nullptr);
  uint32_t dw = 0, dh = 0;
  TIFFGetField(developed, TIFFTAG_IMAGEWIDTH, &dw);
  TIFFGetField(developed, TIFFTAG_IMAGELENGTH, &dh);
  TIFFClose(developed);
  EXPECT_EQ(dw, 64u);
  EXPECT_EQ(dh, 96u);
  // The D65 matrix wins over illuminant A; the neutral (0.5, 1, 0.8) is the as-shot balance.
  const float wb[3] = {2.0f, 1.0f, 1.25f};
  // Two empty optionals compare equal, so the value has to be there before the comparison means
  // anything. The multipliers in wb are the reciprocals of the neutral: 1/0.5 = 2, 1/1 = 1, 1/0.8
  // = 1.25.
  ASSERT_TRUE(full->as_shot_kelvin.has_value());
  EXPECT_EQ(full->as_shot_kelvin, whitepoint::as_shot_kelvin(wb, kMatrixD65));
  EXPECT_NE(full->as_shot_kelvin, whitepoint::as_shot_kelvin(wb, kMatrixA));
  float mean = 0;
  for (size_t i = 0; i < full->pixels.size(); i += 4) {
    EXPECT_TRUE(std::isfinite(full->pixels[i]));
    EXPECT_EQ(full->pixels[i + 3], 1.0f);
    mean += full->pixels[i + 1];
  }
  EXPECT_GT(mean, 0.0f);

  // The limit holds for the longer side: 96 becomes 48 and 64 becomes 32, while the full size
  // stays that of the upright picture.
  auto small = raw::decode_raw(dir / "shot.dng", 48);
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(small->width, 32u);
  EXPECT_EQ(small->height, 48u);
  EXPECT_EQ(small->full_width, 64u);
  EXPECT_EQ(small->full_height, 96u);

  // No embedded preview: the thumbnail is the developed picture, not enlarged.
  EXPECT_FALSE(raw::decode_embedded_preview(dir / "shot.dng").ok());
  auto th = decode_thumbnail(dir / "shot.dng", 480);
  ASSERT_TRUE(th.ok()) << th.error().text();
  EXPECT_EQ(th->width, 64u);
  EXPECT_EQ(th->height, 96u);

  run("exiftool -overwrite_original -DateTimeOriginal='2023:07:14 18:30:05' -ISO=400 -FNumber=2.8 "
      "-ExposureTime=0.004 -FocalLength=35 -LensModel='Test 35mm F2.8' " +
      q(dir / "shot.dng"));
  const char* old = std::getenv("TZ");
  // The EXIF time names no zone. It is expected as if it were UTC, in milliseconds, so the same
  // number must come out wherever the machine is set to be.
  for (const char* tz : {"UTC", "America/New_York", "Australia/Adelaide"}) {
    setenv("TZ", tz, 1);
    tzset();
    ImportMetadata m = probe_file(dir / "shot.dng");
    EXPECT_EQ(m.taken, 1689359405000) << tz;
    EXPECT_EQ(m.camera, "Quenlory Test Body");
    EXPECT_EQ(m.orientation, 1);  // the decoded pixels are upright
    EXPECT_EQ(m.width, 64u);
    EXPECT_EQ(m.height, 96u);
    EXPECT_EQ(m.iso, 400.0);
    EXPECT_NEAR(m.aperture.value_or(0), 2.8, 1e-6);
    EXPECT_NEAR(m.shutter.value_or(0), 0.004, 1e-6);
    EXPECT_NEAR(m.focal.value_or(0), 35.0, 1e-6);
    EXPECT_EQ(m.lens, "Test 35mm F2.8");
  }
  if (old)
    setenv("TZ", old, 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(Raw, EmbeddedPreviewIsTheFastThumbnail) {
  testing::TempDir dir;
  write_dng(dir / "preview.dng", 96, 64, 1, 48, 32);
  auto pv = raw::decode_embedded_preview(dir / "preview.dng");
  ASSERT_TRUE(pv.ok()) << pv.error().text();
  EXPECT_EQ(pv->width, 48u);
  EXPECT_EQ(pv->height, 32u);
  // Fitted into the square (enlarged), stored colours used as they are.
  auto th = decode_thumbnail(dir / "preview.dng", 480);
  ASSERT_TRUE(th.ok()) << th.error().text();
  EXPECT_EQ(th->width, 480u);
  EXPECT_EQ(th->height, 320u);
  // The exact bytes write_dng put into the preview: a tone curve or colour conversion on this road
  // would move them.
  EXPECT_EQ(th->bytes[0], 250);
  EXPECT_EQ(th->bytes[1], 10);
  EXPECT_EQ(th->bytes[3], 255);
  auto im = decode_photo(dir / "preview.dng");
  ASSERT_TRUE(im.ok()) << im.error().text();
  EXPECT_EQ(im->width, 96u);

  // A portrait shot's preview turns upright with the RAW's orientation.
  write_dng(dir / "portrait.dng", 96, 64, 8, 48, 32);
  // 48 x 32 turned is 32 x 48, and ten times that fills the square's height.
  auto turned = decode_thumbnail(dir / "portrait.dng", 480);
  ASSERT_TRUE(turned.ok()) << turned.error().text();
  EXPECT_EQ(turned->width, 320u);
  EXPECT_EQ(turned->height, 480u);
  auto upright = decode_photo(dir / "portrait.dng");
  ASSERT_TRUE(upright.ok()) << upright.error().text();
  EXPECT_EQ(upright->width, 64u);
  EXPECT_EQ(upright->height, 96u);
}

TEST(Raw, MonochromeGivesEqualChannels) {
  testing::TempDir dir;
  write_dng(dir / "mono.dng", 40, 30, 1, 0, 0, true);
  auto im = raw::decode_raw(dir / "mono.dng", 20);
  ASSERT_TRUE(im.ok()) << im.error().text();
  EXPECT_EQ(im->width, 20u);
  for (size_t i = 0; i < im->pixels.size(); i += 4) {
    ASSERT_FLOAT_EQ(im->pixels[i], im->pixels[i + 1]);
    ASSERT_FLOAT_EQ(im->pixels[i], im->pixels[i + 2]);
  }
}

TEST(Raw, BrokenFilesGiveRawErrors) {
  testing::TempDir dir;
  write_dng(dir / "ok.dng", 64, 64, 1);
  testing::truncated(dir / "ok.dng", dir / "cut.dng");
  testing::write_bytes(dir / "text.nef", {'h', 'e', 'l', 'l', 'o'});
  for (const char* name : {"cut.dng", "text.nef", "missing.cr2"}) {
    auto im = decode_photo(dir / name);
    ASSERT_FALSE(im.ok()) << name;
    // The extension picks the road, so a missing .cr2 is a Raw error as well, where a missing .png
    // is an Io error.
    EXPECT_EQ(im.error().kind, CodecError::Kind::Raw) << name;
    EXPECT_EQ(im.error().text().rfind("raw decode error: ", 0), 0u);
    EXPECT_FALSE(decode_thumbnail(dir / name, 64).ok());
    // probe_file returns plain metadata with no error to ask for; a width of 0 is how an
    // unreadable file shows.
    EXPECT_EQ(probe_file(dir / name).width, 0u);
  }
}

}  // namespace
}  // namespace quenlory
