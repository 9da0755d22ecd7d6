// XMP packets written into files ImageMagick made, checked byte by byte where
// the layout matters and by exiftool for what another reader finds.
#include "export/xmp_embed.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "export/photo_meta.h"
#include "shell_helpers.h"

namespace fs = std::filesystem;
using quenlory::xmp_embed::Bytes;

namespace {

// Embeds one wrapped XMP packet into PNG, TIFF and WebP files and checks where the bytes landed.
// The cases have ImageMagick make tiny pictures in a temporary Folder, pass their bytes to an
// embedder and test fixed offsets in the result, then write it to disk for exiftool and identify
// to read back. The last case instead feeds input that the embedders must refuse. Running them
// takes convert, identify and exiftool on the machine.
const std::string kPacket = quenlory::photo_meta::wrap_packet(
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt><rdf:li "
    "xml:lang=\"x-default\">Harbour dawn</rdf:li></rdf:Alt></dc:title></rdf:Description>"
    "</rdf:RDF></x:xmpmeta>");

struct Folder {
  fs::path dir;
  Folder() {
    // std::rand is not seeded here and can repeat from run to run, so the process id keeps
    // parallel runs apart and the number separates folders within one process.
    dir = fs::temp_directory_path() /
          ("xmp-embed-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    fs::create_directories(dir);
  }
  ~Folder() { fs::remove_all(dir); }
};

using quenlory::test_shell::run;

// A missing file gives empty Bytes, not an error, so a failed convert only surfaces in later
// checks such as the PNG case's size test.
Bytes read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void write(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

Bytes magick(const Folder& f, const std::string& args, const std::string& name) {
  fs::path out = f.dir / name;
  run("convert " + args + " '" + out.string() + "' 2>/dev/null");
  return read(out);
}

// What ImageMagick reads; its warnings about XMP it dislikes are not ours.
std::string picture_size(const fs::path& p) {
  return run("identify -format %wx%h '" + p.string() + "' 2>/dev/null");
}

// -s3 prints the bare value and a line break, which is why the expected titles end in one.
std::string exif_title(const fs::path& p) {
  return run("exiftool -s3 -XMP-dc:Title '" + p.string() + "'");
}

// The top byte is made unsigned before its shift because 0x80 or more, shifted by 24, does not fit
// a signed int.
uint32_t le32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// Header bytes 4 to 7 give the directory's offset; a two-byte count stands there, then 12-byte
// entries that start with their tag. With the directory at 8, entry 2 begins at 8 + 2 + 24 = 34.
std::vector<uint16_t> first_ifd_tags(const Bytes& b) {
  std::vector<uint16_t> tags;
  uint32_t ifd = le32(b, 4);
  for (int i = 0; i < le16(b, ifd); ++i) tags.push_back(le16(b, ifd + 2 + 12 * i));
  return tags;
}

}  // namespace

TEST(XmpEmbed, PngChunkGoesRightAfterIhdrAndKeepsOlderPackets) {
  Folder f;
  Bytes png = magick(f, "-size 5x3 xc:gray", "a.png");
  ASSERT_GT(png.size(), 33u);
  auto once = quenlory::xmp_embed::embed_xmp_png(png, kPacket);
  ASSERT_TRUE(once);
  // The 8-byte signature and the 25-byte IHDR chunk end at 33, so the new chunk has its length at
  // 33 to 36 and its type at 37 to 40.
  EXPECT_EQ(std::string(once->begin() + 37, once->begin() + 41), "iTXt");
  uint32_t len = (*once)[33] << 24 | (*once)[34] << 16 | (*once)[35] << 8 | (*once)[36];
  // The 22 bytes are the 17-letter keyword and its null, the compression flag and method, and the
  // nulls of an empty language tag and translated keyword.
  EXPECT_EQ(len, kPacket.size() + 22);
  auto twice = quenlory::xmp_embed::embed_xmp_png(*once, kPacket);
  ASSERT_TRUE(twice);
  write(f.dir / "b.png", *twice);
  // pngcheck-grade validation: ImageMagick reads it, and exiftool finds the packet.
  EXPECT_EQ(picture_size(f.dir / "b.png"), "5x3");
  EXPECT_EQ(exif_title(f.dir / "b.png"), "Harbour dawn\n");
  std::string all(twice->begin(), twice->end());
  // First and last match differ only when the keyword occurs at least twice; with no match both
  // are npos and the check fails.
  EXPECT_NE(all.find("XML:com.adobe.xmp"), all.rfind("XML:com.adobe.xmp"));
}

TEST(XmpEmbed, TiffGetsOneSortedTag700AtAnEvenOffset) {
  Folder f;
  Bytes tif =
      magick(f, "-size 3x3 xc:red -depth 8 -define tiff:endian=lsb -compress none", "a.tif");
  if (tif.size() % 2 == 0) tif.push_back(0);  // make the odd-length case
  auto once = quenlory::xmp_embed::embed_xmp_tiff(tif, kPacket);
  ASSERT_TRUE(once);
  auto twice = quenlory::xmp_embed::embed_xmp_tiff(*once, kPacket);
  ASSERT_TRUE(twice);
  auto tags = first_ifd_tags(*twice);
  EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
  // Unlike the PNG case, a second embedding has to replace the first packet's entry.
  EXPECT_EQ(std::count(tags.begin(), tags.end(), 700), 1);
  uint32_t ifd = le32(*twice, 4);
  for (int i = 0; i < le16(*twice, ifd); ++i) {
    size_t at = ifd + 2 + 12 * i;
    if (le16(*twice, at) != 700) continue;
    // The packet is longer than the 4 bytes an entry can hold inline, so this field is an offset
    // into the file.
    uint32_t p = le32(*twice, at + 8);
    EXPECT_EQ(p % 2, 0u);
    EXPECT_EQ(le32(*twice, at + 4), kPacket.size());
    EXPECT_EQ(std::string(twice->begin() + p, twice->begin() + p + kPacket.size()), kPacket);
  }
  write(f.dir / "b.tif", *twice);
  EXPECT_EQ(exif_title(f.dir / "b.tif"), "Harbour dawn\n");
  EXPECT_EQ(picture_size(f.dir / "b.tif"), "3x3");
}

TEST(XmpEmbed, LosslessWebpBecomesExtendedWithItsCanvasSize) {
  Folder f;
  Bytes webp = magick(f, "-size 7x5 xc:blue -define webp:lossless=true", "a.webp");
  ASSERT_EQ(std::string(webp.begin() + 12, webp.begin() + 16), "VP8L");
  auto out = quenlory::xmp_embed::embed_xmp_webp(webp, kPacket);
  ASSERT_TRUE(out);
  EXPECT_EQ(std::string(out->begin() + 12, out->begin() + 16), "VP8X");
  // In the VP8X flags byte, 4 is the XMP bit.
  EXPECT_EQ((*out)[20], 4);
  // VP8X stores each canvas side less one in 24 bits: a width of 7 is stored as 6.
  EXPECT_EQ(((*out)[24] | (*out)[25] << 8 | (*out)[26] << 16) + 1, 7);
  EXPECT_EQ(((*out)[27] | (*out)[28] << 8 | (*out)[29] << 16) + 1, 5);
  // The 12-byte RIFF header and the 18-byte VP8X chunk end at 30, from where the original chunks
  // must follow unchanged.
  EXPECT_TRUE(std::equal(webp.begin() + 12, webp.end(), out->begin() + 30));
  EXPECT_EQ(le32(*out, 4), out->size() - 8);
  write(f.dir / "b.webp", *out);
  EXPECT_EQ(exif_title(f.dir / "b.webp"), "Harbour dawn\n");
  EXPECT_EQ(picture_size(f.dir / "b.webp"), "7x5");
}

TEST(XmpEmbed, EachEmbedderDeclinesWhatIsNotItsOwn) {
  Folder f;
  Bytes lossy = magick(f, "-size 8x8 xc:green -quality 80", "lossy.webp");
  Bytes gif = magick(f, "-size 8x8 xc:green", "a.gif");
  Bytes big_endian = magick(f, "-size 3x3 xc:red -define tiff:endian=msb", "mm.tif");
  Bytes png = magick(f, "-size 5x3 xc:gray", "c.png");
  // One byte short of the 33 that signature and IHDR take.
  Bytes cut_png(png.begin(), png.begin() + 32);
  Bytes long_ihdr = png;
  long_ihdr[8] = 0x7F;  // IHDR claims to run past the end
  ASSERT_EQ(big_endian[0], 'M');
  for (const Bytes* b : {&lossy, &gif, &cut_png, &long_ihdr, &big_endian}) {
    EXPECT_FALSE(quenlory::xmp_embed::embed_xmp_png(*b, kPacket));
    EXPECT_FALSE(quenlory::xmp_embed::embed_xmp_webp(*b, kPacket));
    EXPECT_FALSE(quenlory::xmp_embed::embed_xmp_tiff(*b, kPacket));
  }
  Bytes tif = magick(f, "-size 3x3 xc:red -define tiff:endian=lsb", "t.tif");
  // Only the header is left, so the directory offset points past the end.
  Bytes cut_tif(tif.begin(), tif.begin() + 8);
  EXPECT_FALSE(quenlory::xmp_embed::embed_xmp_tiff(cut_tif, kPacket));
}
