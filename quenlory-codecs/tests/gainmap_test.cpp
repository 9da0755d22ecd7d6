// Gain-map JPEG: gains, the quarter-size map, the metadata as exiftool
// reads it, and rewriting the file with a new XMP packet.
#include "codecs/gainmap.h"

#include <gtest/gtest.h>

#include <cmath>

#include "export_fixture.h"

namespace quenlory::gainmap {
namespace {

using namespace export_testing;

// The SDR side is sRGB-coded and the HDR side linear. Each gain is log2((hdr + 1/64) / (sdr +
// 1/64)) / 8, and the offset of 1/64 keeps black from dividing by zero.
TEST(GainMap, PixelGains) {
  const auto sdr = solid(2, 1, 0, 0, 0);
  auto hdr = solid(2, 1, 0, 0, 0);
  hdr[4] = hdr[5] = hdr[6] = 9.0f;  // beyond 4: clipped
  const auto g = gain_image(sdr, hdr);
  EXPECT_FLOAT_EQ(g[0], 0.0f);
  // The clipped 4 over black is log2(257), about 8.006 stops, so a stored gain can lie slightly
  // above 1.
  EXPECT_NEAR(g[4] * 8, std::log2(4.015625 / 0.015625), 1e-4);
  EXPECT_FLOAT_EQ(g[7], 1.0f);
  // The HDR data ends after the first pixel; a pixel without HDR values gets no gain instead of a
  // read past the end.
  EXPECT_EQ(gain_image(sdr, std::span<const float>(hdr).first(4))[4], 0.0f);
  // A NaN from the renderer counts as black, not as a NaN gain.
  hdr[4] = std::nanf("");
  // Pixel 0 has the NaN on the SDR side and pixel 1 on the HDR side, so both inputs are covered.
  auto nan_sdr = solid(2, 1, 0, 0, 0);
  nan_sdr[0] = std::nanf("");
  const auto n = gain_image(nan_sdr, hdr);
  EXPECT_FLOAT_EQ(n[0], 0.0f);
  EXPECT_TRUE(std::isfinite(n[4]));
}

// exiftool's reading of one tag, "-" when absent.
std::string tag(const std::string& path, const std::string& name) {
  // -s3 prints the bare value without the tag name, so callers can compare the whole string.
  return output_of("exiftool -f -s3 -" + name + " " + q(path));
}

TEST(GainMap, ExportReadBack) {
  Folder dir;
  const uint32_t w = 10, h = 6;
  // sRGB 0.5 is 0.214 in linear light, so the two renditions agree wherever the HDR one is not
  // raised below.
  const auto sdr = solid(w, h, 0.5f, 0.5f, 0.5f);
  auto hdr = solid(w, h, 0.214f, 0.214f, 0.214f);
  for (uint32_t y = 0; y < h; ++y)  // the two right columns are two stops brighter
    for (uint32_t x = 8; x < w; ++x)
      for (int c = 0; c < 3; ++c) hdr[(y * w + x) * 4 + c] = 0.214f * 4;
  ExportOptions o;
  // The smallest valid TIFF block: a little-endian header whose directory starts at byte 8, with
  // no entries and no next directory.
  o.exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::string path = dir / "hdr.jpg";
  ASSERT_TRUE(export_gain_map_jpeg(path, w, h, sdr, hdr, o).ok());
  // The bar would repeat for each picture identify finds, so a single one shows that ordinary
  // readers see just the primary.
  EXPECT_EQ(output_of("identify -format '%w %h|' " + q(path)), "10 6|");
  EXPECT_EQ(tag(path, "MPF:NumberOfImages"), "2");
  EXPECT_EQ(tag(path, "XMP-hdrgm:Version"), "1.0");
  EXPECT_EQ(tag(path, "ICC_Profile:ProfileDescription").substr(0, 4), "sRGB");
  const std::string gm = dir / "gm.jpg";
  ASSERT_EQ(std::system(("exiftool -b -MPImage2 " + q(path) + " > " + q(gm)).c_str()), 0);
  // One cell covers 4x4 pixels and the edges round up: 10 / 4 gives 3 and 6 / 4 gives 2. Columns 8
  // and 9 therefore fill the last cell column alone.
  EXPECT_EQ(output_of("identify -format '%w %h %[colorspace]' " + q(gm)), "3 2 Gray");
  // The right cells hold the largest gain (2 stops, the map's maximum).
  const float max = std::stof(tag(gm, "XMP-hdrgm:GainMapMax"));
  // The offset pulls two stops down to log2(0.871625 / 0.229625), about 1.92.
  EXPECT_NEAR(max, std::log2((0.856 + 0.015625) / (0.214 + 0.015625)), 2e-3);
  EXPECT_EQ(tag(gm, "XMP-hdrgm:GainMapMin"), "0");
  EXPECT_EQ(tag(gm, "XMP-hdrgm:OffsetSDR"), "0.015625");
  EXPECT_EQ(tag(gm, "XMP-hdrgm:BaseRenditionIsHDR"), "False");
  // Reads the first cell and the last one as 8-bit values. The samples are scaled by the map's
  // maximum, so they should be near 0 and 255.
  const std::string px = output_of("convert " + q(gm) +
                                   " -format '%[fx:int(255*p{0,0}.r+.5)] "
                                   "%[fx:int(255*p{2,1}.r+.5)]' info:");
  // The scan must fill both values: a left that stayed at -1 would pass the upper bound below.
  int left = -1, right = -1;
  ASSERT_EQ(std::sscanf(px.c_str(), "%d %d", &left, &right), 2);
  EXPECT_LE(left, 8);  // JPEG at quality 88 may smear a little
  EXPECT_GE(right, 240);

  const auto bytes = read_bytes(path);
  // The gain map starts right where the primary ends and runs to the end of the file, with no gap
  // and no trailing bytes.
  const auto split = split_gain_map(bytes);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->gain_map_offset, split->primary_length);
  EXPECT_EQ(split->gain_map_offset + split->gain_map_length, bytes.size());
}

TEST(GainMap, EqualRenditionsGiveTheFloor) {
  Folder dir;
  const auto px = solid(8, 8, 0.5f, 0.5f, 0.5f);
  // 0.2140411 is sRGB 0.5 in linear light, so every gain is about zero. The maximum still stays at
  // 0.05, which keeps the scale of the samples away from zero.
  auto lin = solid(8, 8, 0.2140411f, 0.2140411f, 0.2140411f);
  const std::string path = dir / "flat.jpg";
  ASSERT_TRUE(export_gain_map_jpeg(path, 8, 8, px, lin, ExportOptions{}).ok());
  const std::string gm = dir / "gm.jpg";
  ASSERT_EQ(std::system(("exiftool -b -MPImage2 " + q(path) + " > " + q(gm)).c_str()), 0);
  EXPECT_EQ(output_of("exiftool -s3 -XMP-hdrgm:GainMapMax " + q(gm)), "0.05");
  // One float short of 8 * 8 * 4 = 256 values.
  lin.pop_back();
  EXPECT_EQ(export_gain_map_jpeg(path, 8, 8, px, lin, ExportOptions{}).error().message,
            "invalid image dimensions");
}

TEST(GainMap, SegmentsAndInsertionPoint) {
  // The smallest primary that can be parsed: start marker, an APP0 whose length of 4 counts its
  // own two bytes, then the start of scan. New segments must go between those two.
  const std::vector<uint8_t> app0 = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F', 0xFF, 0xDA, 0, 2};
  const std::vector<uint8_t> gm = {0xFF, 0xD8, 0xFF, 0xD9};
  auto out = assemble(app0, gm, std::nullopt);
  ASSERT_TRUE(out.ok());
  auto segs = jpeg_segments(*out);
  ASSERT_GE(segs.size(), 4u);
  EXPECT_EQ(segs[0].marker, 0xE0);
  EXPECT_EQ(segs[1].marker, 0xE1);
  EXPECT_EQ(segs[3].marker, 0xE2);
  // The 82 bytes of mpf_payload, checked below, after a four-byte signature.
  EXPECT_EQ(segs[3].payload.size(), 86u);
  EXPECT_FALSE(assemble(std::vector<uint8_t>{1, 2, 3, 4}, gm, std::nullopt).ok());
  EXPECT_EQ(join_gain_map(app0, std::vector<uint8_t>{0, 0, 0, 0}, {}).error().message,
            "gain map is not a JPEG");
  // A segment's 16-bit length counts itself, so 2 + 1 + 65533 = 65536 is one too many.
  EXPECT_EQ(segment(0xE1, "x", std::vector<uint8_t>(65533, 0)).error().message,
            "JPEG metadata segment too large");
  EXPECT_EQ(iso_metadata({0, 2.5f, 0.015625f, 2.5f}).size(), 61u);
  EXPECT_EQ(mpf_payload(1, 2, 3).size(), 82u);
}

TEST(GainMap, EmbedXmpReplacesTheOldPacket) {
  Folder dir;
  const std::string path = dir / "hdr.jpg";
  auto hdr = solid(16, 8, 1.0f, 1.0f, 1.0f);
  ASSERT_TRUE(
      export_gain_map_jpeg(path, 16, 8, solid(16, 8, 0.5f, 0.5f, 0.5f), hdr, ExportOptions{}).ok());
  const auto bytes = read_bytes(path);
  const std::string packet =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
      "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Harbour</rdf:li></rdf:Alt></dc:title>"
      "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
  // The packet says nothing of a gain map, so embed_xmp has to add that description itself;
  // otherwise the new title would cost the file its HDR rendition.
  auto out = embed_xmp(bytes, packet);
  ASSERT_TRUE(out);
  const std::string re = dir / "re.jpg";
  {
    // The stream is a temporary that closes at the end of this statement, so exiftool finds the
    // complete file.
    std::ofstream(re, std::ios::binary)
        .write(reinterpret_cast<const char*>(out->data()), out->size());
  }
  EXPECT_EQ(output_of("exiftool -s3 -XMP-dc:Title " + q(re)), "Harbour");
  EXPECT_EQ(output_of("exiftool -s3 -XMP-hdrgm:Version " + q(re)), "1.0");
  EXPECT_EQ(output_of("exiftool -s3 -MPF:NumberOfImages " + q(re)), "2");
  EXPECT_EQ(output_of("exiftool -validate -warning -a " + q(re)).find("XMP"), std::string::npos);
  // The description goes in once, even with a second closing tag in a comment.
  std::string commented = packet;
  // The input below already went through embed_xmp once, so this also checks that a second pass
  // does not pile up descriptions.
  commented.insert(commented.find("</rdf:RDF>"), "<!-- </rdf:RDF> -->");
  const auto twice = embed_xmp(*out, commented);
  ASSERT_TRUE(twice);
  const std::string text(twice->begin(), twice->end());
  size_t n = 0;
  // Stepping one past each match keeps find from returning the same one for ever.
  for (size_t at = 0; (at = text.find("Item:Semantic=\"Primary\"", at)) != std::string::npos; ++at)
    ++n;
  EXPECT_EQ(n, 1u);
  // The new packet moved the gain map, so the stored offset and length must have been written
  // anew.
  const auto split = split_gain_map(*out);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->gain_map_offset + split->gain_map_length, out->size());
  // Too long for one JPEG segment, which ends at 65535 bytes.
  EXPECT_FALSE(embed_xmp(*out, std::string(70000, ' ') + "</rdf:RDF>"));
  // A JPEG that holds no gain map is refused.
  EXPECT_FALSE(embed_xmp(std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9}, packet));
}

}  // namespace
}  // namespace quenlory::gainmap
