// Linear DNG and layered PSD writers: exact layouts, and the files as
// LibRaw and ImageMagick read them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "codecs/dng_out.h"
#include "codecs/export.h"
#include "codecs/psd_out.h"
#include "export_fixture.h"

namespace quenlory {
namespace {

using namespace export_testing;

// A TIFF directory starts at byte 8 with a 16-bit count, so entry i sits at 10 + 12 * i and its
// value 8 bytes further in. With 31 entries and the 4-byte link to a next directory it ends at 10
// + 372 + 4 = 386; values too long for their entries lie between there and the pixels.
TEST(DngOut, LayoutOfAOnePixelFile) {
  Folder dir;
  ExportOptions o;
  o.format = ExportFormat::Dng;
  const std::string path = dir / "one.dng";
  ASSERT_TRUE(exporter::write_export(path, 1, 1, solid(1, 1, 0, 0, 0), o, false).ok());
  const auto b = read_bytes(path);
  // The pixels start at 646 and the one pixel takes three 16-bit samples: 646 + 6 = 652.
  ASSERT_EQ(b.size(), 652u);
  EXPECT_EQ(le16(b, 8), 31);
  uint16_t last = 0;
  for (int i = 0; i < 31; ++i) {
    const uint16_t tag = le16(b, 10 + 12 * i);
    // TIFF wants ascending tags. The strict comparison also catches a tag written twice.
    EXPECT_GT(tag, last);
    last = tag;
    if (tag == 273) {
      EXPECT_EQ(le32(b, 10 + 12 * i + 8), 646u);
    }
  }
  EXPECT_EQ(last, 50940);
}

TEST(DngOut, Samples) {
  // Display values are made linear, then scaled so that white is 16384. 0.5 gives 0.21404 * 16384,
  // about 3506.8, rounded to 3507.
  EXPECT_EQ(dng_out::dng_sample(1.0f), 16384);
  EXPECT_EQ(dng_out::dng_sample(0.5f), 3507);
  // Brighter than white has headroom up to the 16-bit limit. On the sRGB curve 2.0 would be about
  // 4.95 in linear light, over 80000, so it stops at 65535. Negative values and NaN become 0.
  EXPECT_EQ(dng_out::dng_sample(2.0f), 65535);
  EXPECT_EQ(dng_out::dng_sample(-0.2f), 0);
  EXPECT_EQ(dng_out::dng_sample(std::nanf("")), 0);
}

TEST(DngOut, TooLargeIsRefused) {
  std::FILE* f = std::tmpfile();
  const float px[4] = {0, 0, 0, 1};  // never read: the size check comes first
  // 26000 * 27600 pixels of 6 bytes make 4,305,600,000 bytes, just over the 4,294,967,296 that
  // 32-bit offsets can reach.
  auto r = dng_out::write_dng(f, std::span<const float>(px, 4), 26000, 27600);
  std::fseek(f, 0, SEEK_END);
  // The end position is the file length: the refusal has to come before even a header is written.
  EXPECT_EQ(std::ftell(f), 0);
  std::fclose(f);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(),
            "io error: DNG pictures must stay under 4 GB. Choose a smaller size.");
}

TEST(DngOut, LibRawDevelopsIt) {
  Folder dir;
  ExportOptions o;
  o.format = ExportFormat::Dng;
  const std::string path = dir / "grey.dng";
  ASSERT_TRUE(exporter::write_export(path, 64, 48, solid(64, 48, 0.5f, 0.5f, 0.5f), o, false).ok());
  const std::string info = output_of("raw-identify -v " + q(path));
  EXPECT_NE(info.find("Full size:     64 x 48"), std::string::npos) << info;
  EXPECT_NE(info.find("DNG Version: 1.4.0.0"), std::string::npos) << info;
  // Linear 16-bit development without brightening: display 0.5 is linear
  // 0.21404, stored a quarter of the way to white.
  ASSERT_EQ(std::system(("dcraw_emu -T -W -4 " + q(path) + " >/dev/null 2>&1").c_str()), 0);
  const std::string dev = output_of("convert " + q(path + ".tiff") +
                                    " -format '%w %h %[fx:p{5,5}.r] %[fx:p{5,5}.g]' info:");
  int w = 0, h = 0;
  double r = 0, g = 0;
  ASSERT_EQ(std::sscanf(dev.c_str(), "%d %d %lf %lf", &w, &h, &r, &g), 4) << dev;
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_NEAR(r, 0.21404 / 4, 1e-3);
  EXPECT_NEAR(g, r, 1e-4);
}

// Opacity is a percentage and goes in unchecked, so a test can hand the writer values outside 0 to
// 100. Alpha 0.5 differs from the three colours, so planes in the wrong order show.
PsdLayer layer(std::string name, uint32_t w, uint32_t h, float opacity, bool visible) {
  PsdLayer l;
  l.name = std::move(name);
  l.width = w;
  l.height = h;
  l.pixels = solid(w, h, 0.2f, 0.4f, 0.6f, 0.5f);
  l.opacity = opacity;
  l.visible = visible;
  return l;
}

TEST(PsdOut, FlatSizeAndProfilePad) {
  const auto px = solid(5, 3, 1, 0, 0);
  // A 26-byte header, three empty sections of one 4-byte length each, a 2-byte compression code,
  // then 5 * 3 pixels in 3 planes.
  EXPECT_EQ(psd_out::psd_bytes(px, 5, 3, 8, std::nullopt, {}).size(), 26u + 12 + 2 + 45);
  EXPECT_EQ(psd_out::psd_bytes(px, 5, 3, 32, std::nullopt, {})[23], 8);  // 32 bits: 8-bit file
  const auto b = psd_out::psd_bytes(px, 5, 3, 8, std::vector<uint8_t>(7, 1), {});
  // The resource length follows the empty colour mode section at 26. It counts signature, id,
  // empty name, size field and 7 profile bytes, plus one pad byte that keeps the resource even:
  // 20.
  EXPECT_EQ(be32(b, 30), 4u + 2 + 2 + 4 + 7 + 1);
}

TEST(PsdOut, LayerRecords) {
  std::vector<PsdLayer> ls = {layer("\xc3\x89t\xc3\xa9", 2, 2, 150, true),
                              layer(std::string(300, 'a'), 2, 2, -5, false),
                              layer("half", 2, 2, 50, true)};
  const auto info = psd_out::layer_info(ls, 8);
  EXPECT_EQ(be16(info, 0), 3);
  size_t at = 2;
  // Percentages are clamped, then scaled to 255: 150 counts as 100, -5 as 0, and 50 gives 127.5,
  // rounded to 128.
  const uint8_t want_opacity[] = {255, 0, 128};
  // The value 2 marks a hidden layer, hence 8 + 2 = 10 for the second one.
  const uint8_t want_flags[] = {8, 10, 8};
  for (int i = 0; i < 3; ++i) {
    // A record opens with a 16-byte rectangle, a 2-byte channel count and four 6-byte channel
    // entries, 42 bytes together.
    EXPECT_EQ(std::string(info.begin() + at + 42, info.begin() + at + 50), std::string("8BIMnorm"));
    EXPECT_EQ(info[at + 50], want_opacity[i]);
    EXPECT_EQ(info[at + 52], want_flags[i]);
    const uint32_t extra = be32(info, at + 54);
    // Two 4-byte lengths, for the mask and the blending ranges, stand before the name.
    const size_t name = at + 58 + 8;
    if (i == 0) {
      // A length byte, then one byte a character; the accented letters become underscores.
      EXPECT_EQ(std::string(info.begin() + name, info.begin() + name + 4), "\x03_t_");
    }
    if (i == 1) {
      // One length byte can't hold 300, so the name is cut to 255 and takes 256 bytes. Signature,
      // key and size of the Unicode block fill the next 12.
      EXPECT_EQ(info[name], 255);
      EXPECT_EQ(be32(info, name + 256 + 12), 255u);  // UTF-16 units in "luni"
    }
    // The stored length leads to the next record, so a wrong one breaks the checks of the layer
    // after it.
    at += 58 + extra;
  }
  EXPECT_EQ(info.size() % 4, 0u);
}

TEST(PsdOut, ImageMagickSeesTheLayers) {
  Folder dir;
  for (uint8_t bits : {8, 16}) {
    ExportOptions o;
    o.format = ExportFormat::Psd;
    o.bits = bits;
    // 40 x 30 becomes 20 x 15; the layers must shrink together with the composite.
    o.max_edge = 20;
    std::vector<PsdLayer> ls = {layer("Sky", 40, 30, 100, true), layer("Ground", 40, 30, 60, true)};
    const std::string path = dir / ("l" + std::to_string(bits) + ".psd");
    ASSERT_TRUE(
        exporter::export_display_layers(path, 40, 30, solid(40, 30, 0.5f, 0.5f, 0.5f), o, ls).ok());
    // ImageMagick lists the composite first, then each layer.
    EXPECT_EQ(output_of("identify -format '%w %h %z|' " + q(path)),
              bits == 8 ? "20 15 8|20 15 8|20 15 8|" : "20 15 16|20 15 16|20 15 16|");
    // The empty first label is the composite's.
    EXPECT_EQ(output_of("identify -format '%[label]|' " + q(path)), "|Sky|Ground|");
    EXPECT_EQ(output_of("exiftool -s3 -ICC_Profile:ProfileDescription " + q(path)).substr(0, 4),
              "sRGB");
    if (bits == 16) {
      const auto b = read_bytes(path);
      const size_t section = 26 + 4 + 4 + be32(b, 30);
      EXPECT_EQ(be32(b, section + 4), 0u);  // regular layer info empty
      EXPECT_EQ(std::string(b.begin() + section + 12, b.begin() + section + 20), "8BIMLr16");
      // Besides the layer data the section holds 20 bytes: two empty 4-byte lengths, the 8-byte
      // signature and key, and the block's own length.
      EXPECT_EQ(be32(b, section), be32(b, section + 20) + 20);
    }
  }
}

// Planes made beforehand give the same document as floats, out-of-range
// and NaN values included; the XMP packet sits among the image resources
// where exiftool finds it, beside the profile.
TEST(PsdOut, PlanesGiveTheSameDocumentWithItsXmp) {
  const std::string xmp =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
      "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
      "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='4' "
      "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt><rdf:li "
      "xml:lang='x-default'>Harbour at dusk</rdf:li></rdf:Alt></dc:title></rdf:Description>"
      "</rdf:RDF></x:xmpmeta>";
  const uint32_t w = 7, h = 5;
  std::vector<float> px = solid(w, h, 0.3f, 0.7f, 0.1f);
  // Four pixels get one odd value each: red below 0, green above 1, blue NaN, and green at half an
  // 8-bit step, where two ways of rounding could part.
  px[0] = -0.2f;
  px[5] = 1.4f;
  px[10] = std::nanf("");
  px[13] = 0.5f / 255;
  Folder dir;
  for (uint8_t bits : {8, 16}) {
    const int depth = bits == 16 ? 16 : 8;
    const size_t n = size_t(w) * h, plane = n * size_t(depth / 8);
    std::vector<PsdLayer> floats = {layer("Sky", w, h, 100, true), layer("Sea", w, h, 40, true)};
    floats[1].pixels = px;
    std::vector<PsdLayer> planar = floats;
    for (PsdLayer& l : planar) {
      l.planes.resize(4 * plane);
      // Layer planes are stored alpha first: c = 0 takes component 3, and c = 1 to 3 take red,
      // green and blue.
      for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < 4; ++c)
          psd_out::store_sample(l.planes.data() + c * plane, i, l.pixels[4 * i + (c + 3) % 4],
                                depth);
      // With the floats gone, the writer has only the planes to work from.
      l.pixels.clear();
    }
    std::vector<uint8_t> composite(3 * plane);
    for (size_t i = 0; i < n; ++i)
      for (size_t c = 0; c < 3; ++c)
        psd_out::store_sample(composite.data() + c * plane, i, px[4 * i + c], depth);
    const auto profile = exporter::icc_profile(ExportSpace::Srgb);
    const auto want = psd_out::psd_bytes(px, w, h, bits, profile, floats, xmp);

    const std::string path = dir / ("p" + std::to_string(bits) + ".psd");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_TRUE(psd_out::write_psd_planes(f, composite, w, h, bits, profile, planar, xmp).ok());
    // Closing flushes the stream, which the comparison below depends on.
    std::fclose(f);
    EXPECT_EQ(read_bytes(path), want) << int(bits);
    // Planes asked for layer by layer give the same file; a layer that
    // cannot be made leaves no file.
    std::vector<PsdLayer> records = planar;
    // Name, size, opacity and visibility remain; the samples have to come from the callback.
    for (PsdLayer& l : records) l.planes.clear();
    const psd_out::LayerPlanes make = [&](size_t i) { return planar[i].planes; };
    ExportOptions o;
    o.format = ExportFormat::Psd;
    o.bits = bits;
    o.xmp = xmp;
    const std::string asked = dir / ("a" + std::to_string(bits) + ".psd");
    ASSERT_TRUE(exporter::export_psd_planes(asked, w, h, composite, o, records, &make).ok());
    EXPECT_EQ(read_bytes(asked), want) << int(bits);
    // Layer 0 is good and layer 1 comes back empty: one good layer must not be enough for a file.
    const psd_out::LayerPlanes fails = [&](size_t i) {
      return i == 0 ? planar[i].planes : PlaneBytes{};
    };
    const std::string stopped = dir / ("s" + std::to_string(bits) + ".psd");
    EXPECT_FALSE(exporter::export_psd_planes(stopped, w, h, composite, o, records, &fails).ok());
    EXPECT_FALSE(std::filesystem::exists(stopped));
    EXPECT_EQ(output_of("exiftool -s3 -XMP:Rating -XMP:Title " + q(path)), "4\nHarbour at dusk");
    EXPECT_EQ(output_of("exiftool -s3 -ICC_Profile:ProfileDescription " + q(path)).substr(0, 4),
              "sRGB");
    EXPECT_EQ(output_of("identify -format '%[label]|' " + q(path)), "|Sky|Sea|");
  }
  // Too few composite planes for the size: refused.
  FILE* f = std::tmpfile();
  // 10 bytes where 7 * 5 * 3 = 105 are needed.
  EXPECT_FALSE(
      psd_out::write_psd_planes(f, std::vector<uint8_t>(10), w, h, 8, std::nullopt, {}, {}).ok());
  std::fclose(f);
}

// Made layers and the composite are written beside the caller: a disk that
// takes nothing fails the document, whichever of them meets it first.
TEST(PsdOut, MadeLayersOnAFullDiskFail) {
  const uint32_t w = 300, h = 200;
  const size_t plane = size_t(w) * h;
  std::vector<PsdLayer> records = {layer("Sky", w, h, 100, true), layer("Sea", w, h, 40, true)};
  for (PsdLayer& l : records) l.pixels.clear();
  const std::vector<uint8_t> composite(3 * plane, 200);
  size_t asked = 0;
  const psd_out::LayerPlanes make = [&](size_t) {
    ++asked;
    return PlaneBytes(4 * plane, 100);
  };
  // On Linux this device opens normally and then reports a full disk when written to. Each plane
  // has 60000 bytes, more than a usual stdio buffer, so the error comes up before fclose.
  FILE* f = std::fopen("/dev/full", "wb");
  ASSERT_TRUE(f);
  EXPECT_FALSE(
      psd_out::write_psd_planes(f, composite, w, h, 8, std::nullopt, records, {}, &make).ok());
  std::fclose(f);
  // Just one call is certain, as the writer may give up before it needs the second layer.
  EXPECT_GE(asked, 1u);
}

TEST(PsdOut, WideDocumentsBecomeLarge) {
  const auto px = solid(30001, 1, 0.5f, 0.5f, 0.5f);
  std::vector<PsdLayer> ls = {layer("wide", 30001, 1, 100, true)};
  ls[0].pixels = px;
  const auto b = psd_out::psd_bytes(px, 30001, 1, 8, std::nullopt, ls);
  // The version at offset 4 changes from 1 to 2 between widths 30000 and 30001; the last check
  // below covers the lower side.
  EXPECT_EQ(be16(b, 4), 2);
  Folder dir;
  const std::string path = dir / "wide.psb";
  // The temporary stream is destroyed at the end of the statement, which closes the file before
  // identify opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  // Debian's ImageMagick policy stops at 16K a side; a wider one for this read.
  {
    std::ofstream(dir / "policy.xml") << "<policymap><policy domain=\"resource\" name=\"width\" "
                                         "value=\"1MP\"/></policymap>";
  }
  EXPECT_EQ(
      output_of("MAGICK_CONFIGURE_PATH=" + q(dir / "") + " identify -format '%w %h|' " + q(path)),
      "30001 1|30001 1|");
  EXPECT_EQ(psd_out::psd_bytes(px, 30000, 1, 8, std::nullopt, {})[5], 1);
}

}  // namespace
}  // namespace quenlory
