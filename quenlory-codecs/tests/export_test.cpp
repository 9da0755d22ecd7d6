// Export writer: preparation, sample conversion, the failure paths, and
// every raster format read back by programs nobody here wrote.
#include "codecs/export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "codecs/avif_out.h"
#include "codecs/exif_out.h"
#include "codecs/jxl_out.h"
#include "export_fixture.h"

namespace quenlory::exporter {
namespace {

using namespace export_testing;

// Samples are clamped, scaled and rounded: 0.5 gives 127.5 and so 128 in 8 bits, 32767.5 and so
// 32768 in 16. NaN becomes 0.
TEST(ExportSamples, Rounding) {
  const std::vector<float> px = {1.2f, -0.1f, 0.5f, std::nanf("")};
  EXPECT_EQ(to_u8_samples(px, 4), (std::vector<uint8_t>{255, 0, 128, 0}));
  EXPECT_EQ(to_u16_samples(px, 4), (std::vector<uint16_t>{65535, 0, 32768, 0}));
  EXPECT_EQ(to_u8_samples(px, 3).size(), 3u);
  const auto f = to_rgb_f32_bytes(px);
  // Three floats of 4 bytes; alpha is left out here.
  ASSERT_EQ(f.size(), 12u);
  float first;
  // The bytes carry neither the type nor the alignment of a float, and memcpy needs neither.
  std::memcpy(&first, f.data(), 4);
  EXPECT_EQ(first, 1.2f);  // unclamped
}

TEST(ExportPrepare, OnlyWhenSomethingChanges) {
  const auto px = solid(400, 10, 0.3f, 0.3f, 0.3f);
  ExportOptions o;
  // An empty result means that the picture can go out as it is. A limit equal to the long edge and
  // a watermark of blanks count as no change too.
  EXPECT_FALSE(prepare(400, 10, px, o));
  o.max_edge = 400;
  EXPECT_FALSE(prepare(400, 10, px, o));
  o.watermark = true;
  o.watermark_text = " \t ";
  EXPECT_FALSE(prepare(400, 10, px, o));
  o.max_edge = 1;
  auto p = prepare(400, 10, px, o);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->width, 1u);
  // In proportion the height would be 10 / 400 = 0.025; it is held at one pixel.
  EXPECT_EQ(p->height, 1u);
  EXPECT_NEAR(p->pixels[0], 0.3f, 1e-4);
  o.max_edge = 200;
  p = prepare(400, 10, px, o);
  EXPECT_EQ(p->width, 200u);
  // Half of 400 x 10, so the short side follows the limit on the long one.
  EXPECT_EQ(p->height, 5u);
}

TEST(ExportWrite, BorderAndWatermarkReachTheFile) {
  Folder dir;
  ExportOptions o;
  o.format = ExportFormat::Png;
  o.border = ExportBorder{5, {255, 255, 255}, std::pair<uint32_t, uint32_t>(1, 1)};
  o.max_edge = 215;
  o.watermark = true;
  o.watermark_text = "Sample";
  o.watermark_size = 50;
  o.watermark_opacity = 100;
  o.watermark_pos = 4;
  const std::string path = dir / "framed.png";
  ASSERT_TRUE(write_export(path, 400, 300, solid(400, 300, 0, 0, 0), o, false).ok());
  // 400 x 300 with a 5 % border on a square canvas, long edge 215.
  EXPECT_EQ(output_of("identify -format '%w %h' " + q(path)), "215 215");
  // The first point is the corner, the second lies halfway down the left edge. Squaring a 4:3
  // picture adds space only above and below, so white at the left shows the border itself.
  EXPECT_EQ(output_of("convert " + q(path) + " -format '%[fx:p{2,2}.r] %[fx:p{2,107}.r]' info:"),
            "1 1");
  // The white text in the centre lifts the mean of the black picture's middle.
  const double middle =
      std::stod(output_of("convert " + q(path) + " -crop 120x30+48+92 -format '%[fx:mean]' info:"));
  // The crop covers x 48 to 167 and y 92 to 121, around the centre at 107. Without text the mean
  // would be 0, and letters fill the area only in part, so it must stay clear of 1 as well.
  EXPECT_GT(middle, 0.1);
  EXPECT_LT(middle, 0.9);
}

TEST(ExportPrepare, SharpeningKeepsFlatGreyAndRange) {
  auto px = solid(16, 16, 0.4f, 0.4f, 0.4f, 0.7f);
  auto s = sharpen_screen(16, 16, px);
  // Each pixel of a flat picture equals its surroundings, so there is no difference to sharpen.
  // The comparison includes the alpha of 0.7.
  for (size_t i = 0; i < s.size(); ++i) EXPECT_NEAR(s[i], px[i], 1e-6);
  // At an even width of 16 the alternating pixels line up as columns in the red channel. Such hard
  // edges overshoot unless the result is clamped.
  for (size_t i = 0; i < px.size(); i += 4) px[i] = (i / 4) % 2 ? 1.0f : 0.0f;  // stripes
  s = sharpen_screen(16, 16, px);
  for (float v : s) EXPECT_TRUE(v >= 0 && v <= 1);
}

TEST(ExportPrepare, LanczosKeepsFlatAndClamps) {
  auto px = solid(50, 40, 0.25f, 0.5f, 0.75f);
  // Only red changes. The negative lobes of the kernel can push red past the ends of the range
  // beside the column, so the range check below depends on clamping.
  for (size_t i = 0; i < 40; ++i) px[(i * 50 + 25) * 4] = 1.0f;  // a bright column rings
  auto r = resize_lanczos3(px, 50, 40, 23, 17);
  ASSERT_EQ(r.size(), 23u * 17 * 4);
  for (float v : r) EXPECT_TRUE(v >= 0 && v <= 1);
  // Green and alpha are flat, and they keep their values only if the filter weights of an output
  // pixel add up to one.
  EXPECT_NEAR(r[1], 0.5f, 1e-5);
  EXPECT_NEAR(r[3], 1.0f, 1e-5);
}

TEST(ExportWrite, RefusalsTouchNothing) {
  Folder dir;
  const std::string path = dir / "out.webp";
  ExportOptions o;
  auto px = solid(4, 4, 0.5f, 0.5f, 0.5f);
  // Leaves 63 floats where 4 * 4 pixels need 64.
  px.pop_back();
  auto r = write_export(path, 4, 4, px, o, false);
  ASSERT_FALSE(r.ok());
  // text() puts the kind of error in front; message, used below, comes without it.
  EXPECT_EQ(r.error().text(), "unsupported format: invalid image dimensions");
  o.format = ExportFormat::Webp;
  // One pixel past the limit, with a buffer of the right length, so that the size is what gets
  // refused.
  const auto wide = solid(16384, 1, 0.5f, 0.5f, 0.5f);
  r = write_export(path, 16384, 1, wide, o, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message,
            "WebP holds at most 16383 px a side; choose a smaller size or another format");
  // Holds for both refusals: neither the target nor a temporary file may appear.
  EXPECT_EQ(dir.entries(), 0u);
}

TEST(ExportWrite, FailedEncodeKeepsTheOldFile) {
  Folder dir;
  const std::string path = dir / "keep.jpg";
  { std::ofstream(path) << "old"; }
  ExportOptions o;  // JPEG refuses sides above 65500 once the file is open
  const auto px = solid(70000, 1, 0.5f, 0.5f, 0.5f);
  auto r = write_export(path, 70000, 1, px, o, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, CodecError::Kind::Image);
  // The encoder fails with its file already open, so its output must not go into the target before
  // it is complete.
  EXPECT_EQ(read_bytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(dir.entries(), 1u);  // no temporary file left behind
  // Success replaces the file and keeps its permission bits.
  std::filesystem::permissions(path, std::filesystem::perms(0640));
  ASSERT_TRUE(write_export(path, 2, 2, solid(2, 2, 0, 0, 0), o, false).ok());
  EXPECT_EQ(output_of("identify -format '%m' " + q(path)), "JPEG");
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(dir.entries(), 1u);
  auto r2 = write_export(dir / "missing-folder/x.jpg", 2, 2, solid(2, 2, 0, 0, 0), o, false);
  // A missing folder is reported as a file error, unlike the encoder's own failure above.
  EXPECT_EQ(r2.error().kind, CodecError::Kind::Io);
}

// One export and the way to read it back. The reader names its files IN and OUT, which the test
// replaces by quoted paths; an empty reader means that ImageMagick opens the export directly. The
// depth is the one found in the file, which can differ from the bits asked for: PNG at 32 gives 8
// and TIFF at 8 gives 16.
struct FormatCase {
  ExportFormat format;
  uint8_t bits;
  const char* ext;
  const char* depth;   // ImageMagick's %z
  std::string reader;  // decodes into $OUT.png first, when ImageMagick can't read it
};

TEST(ExportWrite, FormatsReadBackByOtherPrograms) {
  Folder dir;
  const FormatCase cases[] = {
      {ExportFormat::Jpeg, 8, "jpg", "8", ""},
      {ExportFormat::Png, 16, "png", "16", ""},
      {ExportFormat::Png, 32, "png", "8", ""},
      {ExportFormat::Tiff, 8, "tif", "16", ""},
      {ExportFormat::Webp, 8, "webp", "8", "dwebp -quiet IN -o OUT"},
      {ExportFormat::Avif, 8, "avif", "8", "avifdec IN OUT"},
      {ExportFormat::Avif, 16, "avif", "16", "avifdec IN OUT"},
      {ExportFormat::Jxl, 8, "jxl", "8", "djxl IN OUT"},
      {ExportFormat::Jxl, 16, "jxl", "16", "djxl IN OUT"},
  };
  const auto px = solid(48, 32, 0.8f, 0.4f, 0.2f);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(c.bits));
    ExportOptions o;
    o.format = c.format;
    o.bits = c.bits;
    // The running number keeps cases with the same extension in separate files.
    const std::string path = dir / ("f" + std::to_string(n++) + "." + c.ext);
    ASSERT_TRUE(write_export(path, 48, 32, px, o, false).ok());
    std::string readable = path;
    if (!c.reader.empty()) {
      readable = path + ".png";
      std::string cmd = c.reader;
      cmd.replace(cmd.find("IN"), 2, q(path));
      cmd.replace(cmd.find("OUT"), 3, q(readable));
      ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0) << cmd;
    }
    EXPECT_EQ(output_of("identify -format '%w %h' " + q(readable)), "48 32");
    // The AVIF and JPEG XL cases are checked for the depth of the decoded PNG; WebP, at 8 bits
    // only, is passed over.
    if (c.reader.empty() || c.format == ExportFormat::Avif || c.format == ExportFormat::Jxl) {
      EXPECT_EQ(output_of("identify -format '%z' " + q(readable)), c.depth);
    }
    // The colour survives: 0.8 0.4 0.2 is 204 102 51 in 8 bits.
    const std::string rgb =
        output_of("convert " + q(readable) +
                  " -depth 8 -format '%[fx:int(255*p{5,5}.r+.5)] "
                  "%[fx:int(255*p{5,5}.g+.5)] %[fx:int(255*p{5,5}.b+.5)]' info:");
    int r = 0, g = 0, b = 0;
    ASSERT_EQ(std::sscanf(rgb.c_str(), "%d %d %d", &r, &g, &b), 3) << rgb;
    // Three steps of slack, because some of these formats are lossy at the default quality.
    EXPECT_NEAR(r, 204, 3);
    EXPECT_NEAR(g, 102, 3);
    EXPECT_NEAR(b, 51, 3);
  }
}

TEST(ExportWrite, BytesGiveTheFileOfTheirFloats) {
  Folder dir;
  // Rows padded to 272 bytes, as a read-back buffer gives them.
  const size_t stride = 272;
  // A row has 64 * 4 = 256 bytes of picture and 16 of padding. The padding is filled with 0xEE, so
  // a writer that took it for pixels would give a different picture.
  std::vector<uint8_t> bytes(stride * 16, 0xEE);
  std::vector<float> floats;
  for (size_t i = 0; i < 64 * 16 * 4; ++i) {
    // Byte 256 of the picture, the first of row 1, lands at 272. Since i * 7 repeats every 256
    // bytes, the row number is added to make the rows differ.
    bytes[i / 256 * stride + i % 256] = uint8_t(i * 7 + i / 256);
    // A byte divided by 255 rounds back to the same byte, so both inputs describe one picture.
    floats.push_back(float(uint8_t(i * 7 + i / 256)) / 255.0f);
  }
  Photo photo;
  photo.camera = "Test Camera X1";
  struct Case {
    ExportFormat format;
    std::optional<uint32_t> max_edge;
  } cases[] = {{ExportFormat::Jpeg, {}}, {ExportFormat::Jpeg, 40u}, {ExportFormat::Png, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.format) * 100 + int(c.max_edge.value_or(0)));
    ExportOptions o;
    o.format = c.format;
    o.max_edge = c.max_edge;
    o.space = ExportSpace::DisplayP3;
    o.exif = exif_out::exif_block(photo, true);
    const std::string a = dir / "a", b = dir / "b";
    ASSERT_TRUE(write_export(a, 64, 16, floats, o, true).ok());
    ASSERT_TRUE(write_export_rgba8(b, 64, 16, bytes, stride, o).ok());
    // Hashes of the decoded pixels are compared, not the files themselves.
    const std::string pixels = "convert " + q(a) + " -depth 8 rgba:- | md5sum";
    EXPECT_EQ(output_of(pixels), output_of("convert " + q(b) + " -depth 8 rgba:- | md5sum"));
    EXPECT_EQ(output_of("identify -format '%w %h' " + q(b)), c.max_edge ? "40 10" : "64 16");
    EXPECT_EQ(output_of("exiftool -s3 -ICC_Profile:ProfileDescription -EXIF:Model " + q(b)),
              "Display P3\nTest Camera X1");
  }
  // 17 rows at this stride need more than the 16 * 272 bytes given, so the call must refuse them.
  EXPECT_FALSE(write_export_rgba8(dir / "c", 64, 17, bytes, stride, {}).ok());
  // a and b are written over in each round and the refused c leaves nothing, which makes two.
  EXPECT_EQ(dir.entries(), 2u);
}

// lcms2 stamps a new profile with the time: one asked for a second later must
// still be the same bytes, or the same document written twice would differ.
TEST(ExportWrite, ProfilesAskedAgainAreTheSameBytes) {
  const auto first = icc_profile(ExportSpace::Srgb),
             linear = linear_icc_profile(ExportSpace::DisplayP3);
  // The stamp in a profile counts whole seconds, so 1.1 seconds is sure to reach a new one.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(icc_profile(ExportSpace::Srgb), first);
  EXPECT_EQ(linear_icc_profile(ExportSpace::DisplayP3), linear);
  // A second space shows that the comparison can fail: equal but empty results would pass the
  // lines above.
  EXPECT_NE(icc_profile(ExportSpace::AdobeRgb), first);
}

TEST(ExportWrite, ProfilesAndExifWhereTheyBelong) {
  Folder dir;
  Photo photo;
  photo.camera = "Test Camera X1";
  photo.iso = 400;
  ExportOptions o;
  o.space = ExportSpace::DisplayP3;
  o.exif = exif_out::exif_block(photo, true);
  const auto px = solid(8, 8, 0.5f, 0.5f, 0.5f);
  for (auto [format, ext] : {std::pair{ExportFormat::Jpeg, "jpg"},
                             {ExportFormat::Png, "png"},
                             {ExportFormat::Webp, "webp"},
                             {ExportFormat::Tiff, "tif"}}) {
    SCOPED_TRACE(ext);
    o.format = format;
    const std::string path = dir / (std::string("p.") + ext);
    ASSERT_TRUE(write_export(path, 8, 8, px, o, false).ok());
    EXPECT_EQ(output_of("exiftool -s3 -ICC_Profile:ProfileDescription " + q(path)), "Display P3");
    // The options carry the Exif block for all four formats, but the TIFF comes without it.
    const bool exif = format != ExportFormat::Tiff;
    EXPECT_EQ(output_of("exiftool -s3 -EXIF:Model " + q(path)), exif ? "Test Camera X1" : "");
    if (exif) {
      EXPECT_EQ(output_of("exiftool -s3 -EXIF:ISO " + q(path)), "400");
    }
  }
  // A PNG holds one Exif chunk: a second one after the pixels confuses readers.
  EXPECT_EQ(output_of("exiftool -validate -s3 " + q(dir / "p.png")), "OK");
  // A float TIFF carries the linear profile, unless the options bring their own.
  o.format = ExportFormat::Tiff;
  // At 32 bits the samples are written in linear light, so 0.5 reads back as 0.214.
  o.bits = 32;
  const std::string tif = dir / "f.tif";
  ASSERT_TRUE(write_export(tif, 8, 8, px, o, true).ok());
  EXPECT_EQ(output_of("exiftool -s3 -ICC_Profile:ProfileDescription " + q(tif)),
            "Display P3 (linear)");
  EXPECT_EQ(output_of("identify -format '%z' " + q(tif)), "32");
  EXPECT_EQ(output_of("convert " + q(tif) + " -format '%[fx:p{1,1}.r]' info:").substr(0, 5),
            "0.214");
  // With a profile of their own the samples stay as given, 0.500, since that profile now says how
  // to read them.
  o.icc = *icc_profile(ExportSpace::AdobeRgb);
  ASSERT_TRUE(write_export(tif, 8, 8, px, o, false).ok());
  EXPECT_EQ(output_of("exiftool -s3 -ICC_Profile:ProfileDescription " + q(tif)), "Adobe RGB");
  EXPECT_EQ(output_of("convert " + q(tif) + " -format '%[fx:p{1,1}.r]' info:").substr(0, 5),
            "0.500");
}

TEST(ExportWrite, AvifSignalsPrimaries) {
  Folder dir;
  const auto px = solid(16, 16, 0.5f, 0.3f, 0.2f);
  struct Case {
    ExportSpace space;
    bool own_icc;
    const char* primaries;
  };
  // sRGB and Display P3 are signalled by numbers of their own, 1 and 12, and the two other spaces
  // share 9. A profile in the options wins over the space: the last case says sRGB and still gets
  // 9.
  for (const Case& c :
       {Case{ExportSpace::Srgb, false, "1"}, Case{ExportSpace::DisplayP3, false, "12"},
        Case{ExportSpace::AdobeRgb, false, "9"}, Case{ExportSpace::ProPhoto, false, "9"},
        Case{ExportSpace::Srgb, true, "9"}}) {
    ExportOptions o;
    o.format = ExportFormat::Avif;
    o.space = c.space;
    if (c.own_icc) o.icc = *icc_profile(ExportSpace::DisplayP3);
    const std::string path = dir / "a.avif";
    ASSERT_TRUE(write_export(path, 16, 16, px, o, false).ok());
    const std::string info = output_of("avifdec --info " + q(path));
    // The newline belongs to the search: without it, "1" would also be found in "12".
    EXPECT_NE(info.find(std::string("Color Primaries: ") + c.primaries + "\n"), std::string::npos)
        << info;
  }
  ExportOptions o;
  o.format = ExportFormat::Avif;
  // Three bytes can't be an ICC profile, whose header alone has 128. The failure has to come back
  // as an error.
  o.icc = {1, 2, 3};
  auto r = write_export(dir / "bad.avif", 16, 16, px, o, false);
  ASSERT_FALSE(r.ok());
  // rfind from position 0 can only match at the start, so this tests the prefix and leaves the
  // encoder's reason open.
  EXPECT_EQ(r.error().message.rfind("AVIF export failed (", 0), 0u);
}

TEST(ExportWrite, TransparencyAndLossless) {
  Folder dir;
  // An alpha of 0.999 is 254.7 in 8 bits and rounds to 255, so the picture counts as opaque and is
  // written without alpha.
  auto px = solid(8, 8, 0.5f, 0.5f, 0.5f, 0.999f);
  ExportOptions o;
  o.format = ExportFormat::Webp;
  o.quality = 255;  // counts as 100: lossless
  const std::string path = dir / "t.webp";
  ASSERT_TRUE(write_export(path, 8, 8, px, o, false).ok());
  EXPECT_EQ(output_of("webpinfo " + q(path) + " | grep -c 'Format: Lossless'"), "1");
  EXPECT_EQ(output_of("identify -format '%A' " + q(path)), "False");
  // 0.99 gives 252, and one such pixel is enough to keep the alpha channel.
  px[3] = 0.99f;
  ASSERT_TRUE(write_export(path, 8, 8, px, o, false).ok());
  EXPECT_NE(output_of("identify -format '%A' " + q(path)), "False");
}

TEST(ExportEncoders, QualityMappings) {
  EXPECT_FLOAT_EQ(jxl_out::distance_for_quality(90), 1.0f);
  EXPECT_NEAR(jxl_out::distance_for_quality(30), 6.4f, 1e-5);
  EXPECT_NEAR(jxl_out::distance_for_quality(29), 6.508f, 1e-3);
  EXPECT_NEAR(jxl_out::distance_for_quality(1), 23.868f, 1e-3);
  // The limits are inclusive: exactly 12 million pixels still get the higher effort, and one more
  // gets less. The AVIF speeds below go the other way, rising with size.
  EXPECT_EQ(jxl_out::effort_for_pixels(12000000), 6);
  EXPECT_EQ(jxl_out::effort_for_pixels(12000001), 4);
  EXPECT_EQ(jxl_out::effort_for_pixels(30000001), 3);
  EXPECT_EQ(avif_out::speed_for_pixels(4000000), 6);
  EXPECT_EQ(avif_out::speed_for_pixels(4000001), 8);
  EXPECT_EQ(avif_out::speed_for_pixels(12000001), 9);
  // The scale is reversed: the best quality has quantizer 0, and lower qualities have larger
  // numbers.
  EXPECT_EQ(avif_out::quantizer_for_quality(100), 0);
  EXPECT_EQ(avif_out::quantizer_for_quality(1), 62);
  EXPECT_LT(avif_out::quantizer_for_quality(90), avif_out::quantizer_for_quality(50));
  const float white[4] = {1, 1, 1, 1};
  // White at full range has luma 255, while both colour differences are neutral at 128.
  EXPECT_EQ(avif_out::ycbcr_709(white, 255), (std::array<float, 3>{255, 128, 128}));
}

// The script walks the boxes of the file, each a 4-byte big-endian length and a 4-byte type. A
// brob box names the type it wraps in the next 4 bytes, so its compressed data begins 12 bytes in.
TEST(ExportWrite, JxlLosslessWithExifBox) {
  Folder dir;
  Photo photo;
  photo.camera = "Box Camera";
  ExportOptions o;
  o.format = ExportFormat::Jxl;
  o.quality = 100;
  // The block goes in with its marker, as JPEG stores it, to show that the writer strips it.
  std::vector<uint8_t> block = {'E', 'x', 'i', 'f', 0, 0};
  const auto tiff = exif_out::exif_block(photo, false);
  block.insert(block.end(), tiff.begin(), tiff.end());
  o.exif = block;
  auto px = solid(9, 7, 0.0f, 0.0f, 0.0f);
  // i runs from 0 to 248 in steps of 4, so the 63 pixels have 63 different reds, each an exact
  // 8-bit value.
  for (size_t i = 0; i < px.size(); i += 4) px[i] = float(i % 256) / 255.0f;
  const std::string path = dir / "l.jxl";
  ASSERT_TRUE(write_export(path, 9, 7, px, o, false).ok());
  // The compressed Exif box, unpacked by Python's Brotli: four zero bytes,
  // then the block without its "Exif\0\0" marker.
  const std::string box = output_of(
      "/usr/bin/python3 -c \"import sys, brotli\n"
      "d = open(sys.argv[1], 'rb').read(); i = 0\n"
      "while i < len(d):\n"
      "  n = int.from_bytes(d[i:i+4], 'big'); t = d[i+4:i+8]\n"
      "  if t == b'brob' and d[i+8:i+12] == b'Exif': print(brotli.decompress(d[i+12:i+n]).hex())\n"
      "  i += n\n\" " +
      q(path));
  std::string want = "00000000";
  for (uint8_t b : tiff) {
    // Two hex digits and the closing NUL.
    char h[3];
    std::snprintf(h, sizeof h, "%02x", b);
    want += h;
  }
  EXPECT_EQ(box, want);
  ASSERT_EQ(std::system(("djxl " + q(path) + " " + q(path + ".png") + " >/dev/null 2>&1").c_str()),
            0);
  // Lossless: every red sample comes back exactly.
  const std::string reds = output_of("convert " + q(path + ".png") +
                                     " -depth 8 txt:- | tail -n +2 | "
                                     "sed -n '1p;40p' | cut -d'(' -f2 | cut -d, -f1");
  EXPECT_EQ(reds, "0\n" + std::to_string((39 * 4) % 256));
}

}  // namespace
}  // namespace quenlory::exporter
