// JPEG XMP segments, the in-place rewrite of an exported file, and free output names.
#include "export/photo_meta.h"
#include "export/export_one_output.h"

#include "codecs/export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// The smallest marker chain the embedder accepts: start, an optional APP0, a table segment without
// content and the end marker, 26 or 8 bytes in all.
Bytes jpeg_head(bool app0) {
  Bytes b{0xFF, 0xD8};
  if (app0) {
    // The length 0x10 counts its own two bytes, so 14 filler bytes follow.
    b.insert(b.end(), {0xFF, 0xE0, 0x00, 0x10});
    b.resize(b.size() + 14, 'j');
  }
  b.insert(b.end(), {0xFF, 0xDB, 0x00, 0x02, 0xFF, 0xD9});
  return b;
}

}  // namespace

TEST(PhotoMeta, PacketHasTheFixedHeaderTrimmedBodyAndTrailer) {
  // Only the blanks around the body are cut. The three bytes in the begin attribute are the UTF-8
  // byte order mark.
  EXPECT_EQ(quenlory::photo_meta::wrap_packet("\n  <x/> \n"),
            "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x/>\n"
            "<?xpacket end=\"w\"?>");
}

TEST(PhotoMeta, JpegSegmentGoesAfterApp0OrSoi) {
  for (bool app0 : {true, false}) {
    Bytes in = jpeg_head(app0);
    auto out = quenlory::photo_meta::embed_xmp_jpeg(in, "<p/>");
    ASSERT_TRUE(out);
    // With APP0 the segment starts at 2 + 4 + 14 = 20, without it right behind the two start
    // bytes.
    size_t at = app0 ? 20 : 2;
    EXPECT_EQ((*out)[at], 0xFF);
    EXPECT_EQ((*out)[at + 1], 0xE1);
    // Big-endian, and it counts itself: 2 length bytes, 29 of header and 4 of packet make 35. The
    // marker is not counted.
    EXPECT_EQ((*out)[at + 2] << 8 | (*out)[at + 3], 4 + 31);
    // The header ends in a zero byte that belongs to it. The explicit 29 keeps that byte, where a
    // plain string literal would stop before it.
    EXPECT_EQ(std::string(out->begin() + at + 4, out->begin() + at + 33),
              std::string("http://ns.adobe.com/xap/1.0/\0", 29));
    EXPECT_EQ(std::string(out->begin() + at + 33, out->begin() + at + 37), "<p/>");
    // Marker, length, header and packet take 2 + 2 + 29 + 4 = 37 bytes; the input follows behind
    // them unchanged.
    EXPECT_TRUE(std::equal(in.begin() + at, in.end(), out->begin() + at + 37));
  }
}

TEST(PhotoMeta, JpegSegmentLengthLimit) {
  Bytes in = jpeg_head(false);
  // 65505 + 31 = 65536 does not fit the 16-bit length and is refused; one byte less gives 65535,
  // the FF FF checked below.
  EXPECT_FALSE(quenlory::photo_meta::embed_xmp_jpeg(in, std::string(65505, 'x')));
  auto out = quenlory::photo_meta::embed_xmp_jpeg(in, std::string(65504, 'x'));
  ASSERT_TRUE(out);
  EXPECT_EQ((*out)[4], 0xFF);
  EXPECT_EQ((*out)[5], 0xFF);
  // A chain that breaks off inside a marker is refused, and so is data that does not start as a
  // JPEG.
  EXPECT_FALSE(quenlory::photo_meta::embed_xmp_jpeg(Bytes{0xFF, 0xD8, 0xFF}, "<p/>"));
  EXPECT_FALSE(quenlory::photo_meta::embed_xmp_jpeg(Bytes{0x89, 'P', 'N', 'G'}, "<p/>"));
}

TEST(PhotoMeta, EmbedRewritesInPlaceAndLeavesOtherFilesAlone) {
  fs::path dir = fs::temp_directory_path() / ("photo-meta-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto write = [](const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  };
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  Bytes jpeg = jpeg_head(true);
  write(dir / "a.jpg", jpeg);
  // Without a packet the file keeps its bytes.
  quenlory::photo_meta::embed_into_export(dir / "a.jpg", std::nullopt);
  EXPECT_EQ(read(dir / "a.jpg"), jpeg);
  quenlory::photo_meta::embed_into_export(dir / "a.jpg", std::string("<p/>"));
  // The packet goes in as it was passed, without the xpacket wrapper, hence 37 bytes more.
  EXPECT_EQ(read(dir / "a.jpg").size(), jpeg.size() + 37);

  Bytes avif{0, 0, 0, 0x1C, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'};
  write(dir / "b.avif", avif);
  quenlory::photo_meta::embed_into_export(dir / "b.avif", std::string("<p/>"));
  EXPECT_EQ(read(dir / "b.avif"), avif);
  quenlory::photo_meta::embed_into_export(dir / "gone.jpg", std::string("<p/>"));
  EXPECT_FALSE(fs::exists(dir / "gone.jpg"));
  // Only the two files written by the test: the rewrite leaves no temporary file, and the missing
  // one was not created.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  fs::remove_all(dir);
}

// The JPEG writer puts the packet where the rewrite would: the same bytes,
// from 8-bit rows, from floats (a resized export) and beside EXIF.
TEST(PhotoMeta, JpegWrittenWithThePacketEqualsTheRewrittenFile) {
  fs::path dir = fs::temp_directory_path() / ("photo-meta-xmp-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const uint32_t w = 64, h = 300;  // tall enough for the strip encoder
  Bytes rgba(size_t(w) * h * 4);
  // The values repeat after 251 bytes while a row has 256, so neighbouring rows differ and a
  // mixed-up row would change the output.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7 % 251);
  const std::string packet =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
      "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
      "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='4'/></rdf:RDF></x:xmpmeta>";
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    quenlory::ExportOptions o;
    o.format = quenlory::ExportFormat::Jpeg;
    // The picture is 300 high, so this limit forces a resize.
    if (c == 1) o.max_edge = 200;
    // The Exif prefix, then a big-endian TIFF header that points to a directory at offset 8 with
    // no entries.
    if (c == 2) o.exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    const fs::path plain = dir / "plain.jpg", direct = dir / "direct.jpg";
    ASSERT_TRUE(quenlory::exporter::write_export_rgba8(plain.string(), w, h, rgba, w * 4, o));
    quenlory::photo_meta::embed_into_export(plain, packet);
    // Set only after the plain file is written; otherwise that file would carry the packet twice.
    o.xmp = packet;
    ASSERT_TRUE(quenlory::exporter::write_export_rgba8(direct.string(), w, h, rgba, w * 4, o));
    EXPECT_EQ(read(direct), read(plain));
  }
  // An independent reader has to find the rating too, since two equal files could both be wrong.
  // If the tool cannot run, the text stays empty and the check fails.
  const std::string cmd = "exiftool -s3 -XMP:Rating '" + (dir / "direct.jpg").string() + "'";
  std::string rating;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[64] = {};
    if (std::fgets(buf, sizeof buf, p)) rating = buf;
    ::pclose(p);
  }
  EXPECT_EQ(rating, "4\n");
  fs::remove_all(dir);
}

TEST(ExportOutput, UniqueNamesSkipFilesOnDiskAndNamesGivenOut) {
  fs::path dir = fs::temp_directory_path() / ("unique-out-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "dawn.jpg") << "x";
  std::ofstream(dir / "dawn-2.jpg") << "x";
  fs::create_symlink(dir / "nowhere", dir / "dusk.jpg");  // a dangling link still takes the name
  // A name given out earlier but not on disk, so only this set can keep it from being used again.
  std::set<fs::path> taken{dir / "dawn-3.jpg"};
  auto next = [&](std::string_view planned, std::string_view ext) {
    auto p = quenlory::export_queue::unique_out_path(dir, planned, ext, taken);
    return p ? *p : fs::path("error: " + p.error());
  };
  // dawn and dawn-2 are on disk and dawn-3 is in the set, so 4 is the first free number. The
  // extension is part of the comparison: dawn.png is free.
  EXPECT_EQ(next("dawn", "jpg"), dir / "dawn-4.jpg");
  EXPECT_EQ(next("dawn", "jpg"), dir / "dawn-5.jpg");  // given out, claimed on disk
  EXPECT_TRUE(fs::exists(dir / "dawn-4.jpg"));
  EXPECT_EQ(next("dawn", "png"), dir / "dawn.png");
  EXPECT_EQ(next("dusk", "jpg"), dir / "dusk-2.jpg");
  // A folder and an ending in the planned name are dropped, an empty name becomes export, and a
  // leading dot does not start an ending.
  EXPECT_EQ(next("trip/noon.tif", "jpg"), dir / "noon.jpg");
  EXPECT_EQ(next("", "mp4"), dir / "export.mp4");
  EXPECT_EQ(next(".hidden", "jpg"), dir / ".hidden.jpg");
  std::set<fs::path> other;  // another job: only what is on disk keeps them apart
  // This set does not know dawn-3, so it is free here; 4 and 5 are then skipped because the first
  // job's claims lie on disk.
  EXPECT_EQ(quenlory::export_queue::unique_out_path(dir, "dawn", "jpg", other).value(),
            dir / "dawn-3.jpg");
  EXPECT_EQ(quenlory::export_queue::unique_out_path(dir, "dawn", "jpg", other).value(),
            dir / "dawn-6.jpg");
  // The claim is still an empty file and goes; dawn.jpg has content and stays.
  quenlory::export_queue::release_out_path(dir / "dawn-6.jpg");
  quenlory::export_queue::release_out_path(dir / "dawn.jpg");  // written: kept
  EXPECT_FALSE(fs::exists(dir / "dawn-6.jpg"));
  EXPECT_TRUE(fs::exists(dir / "dawn.jpg"));
  // In a folder that cannot be written to, the failure has to come back as an error and not be
  // taken for a name in use.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  if (::access(dir.c_str(), W_OK) != 0) {  // root writes anyway
    EXPECT_NE(next("dawn", "tif").string().find("error: io error"), std::string::npos);
  }
  // Without the write permission the directory's files could not be deleted.
  fs::permissions(dir, fs::perms::owner_all);
  fs::remove_all(dir);
}
