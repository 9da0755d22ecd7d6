// XMP packets into PNG (iTXt after IHDR), little-endian TIFF (tag 700 in a
// rewritten first directory) and WebP (VP8X flag and an "XMP " chunk).
#include "export/xmp_embed.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace quenlory::xmp_embed {
namespace {

constexpr uint64_t kFourGiB = uint64_t{1} << 32;

// The readers here do not check bounds; callers must have tested the size first.
uint32_t be32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
uint16_t le16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
uint32_t le32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}
void put_be32(Bytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}
void put_le(Bytes& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void set_le32(Bytes& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void append(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }
bool starts(std::span<const uint8_t> b, size_t at, std::string_view s) {
  // The size test runs before memcmp, so a short buffer gives false and is not read past its end.
  return b.size() >= at + s.size() && std::memcmp(b.data() + at, s.data(), s.size()) == 0;
}

}  // namespace

std::optional<Bytes> embed_xmp_png(std::span<const uint8_t> file, std::string_view packet) {
  static constexpr std::array<uint8_t, 8> kSig{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // 33 bytes are the least that hold the signature (8) and a whole IHDR chunk (25).
  if (file.size() <= 32 || !std::equal(kSig.begin(), kSig.end(), file.begin()) ||
      !starts(file, 12, "IHDR"))
    return std::nullopt;
  Bytes chunk;  // type and data, what the CRC covers
  append(chunk, "iTXt");
  append(chunk, "XML:com.adobe.xmp");
  // The five zeros end the keyword, mark the text as uncompressed with method 0, and end an empty
  // language tag and an empty translated keyword.
  chunk.insert(chunk.end(), {0, 0, 0, 0, 0});
  append(chunk, packet);
  // The PNG length field leaves out the four type bytes: a 100-byte packet gives 17 + 5 + 100 =
  // 122.
  uint64_t length = chunk.size() - 4;
  if (length >= kFourGiB) return std::nullopt;
  // End of IHDR, where the new chunk goes: signature, length, type, data and CRC, so 33 for the
  // usual 13 data bytes.
  uint64_t at = 8 + 4 + 4 + uint64_t{be32(file, 8)} + 4;
  if (file.size() < at) return std::nullopt;

  Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
  put_be32(out, static_cast<uint32_t>(length));
  out.insert(out.end(), chunk.begin(), chunk.end());
  uLong crc = crc32(0L, Z_NULL, 0);
  for (size_t done = 0; done < chunk.size();) {  // crc32 takes a 32-bit length
    uInt step = static_cast<uInt>(std::min<size_t>(chunk.size() - done, 1u << 30));
    crc = crc32(crc, chunk.data() + done, step);
    done += step;
  }
  put_be32(out, static_cast<uint32_t>(crc));
  out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
  return out;
}

std::optional<Bytes> embed_xmp_tiff(std::span<const uint8_t> file, std::string_view packet) {
  if (file.size() < 8 || file[0] != 'I' || file[1] != 'I' || file[2] != 42 || file[3] != 0)
    return std::nullopt;
  uint64_t ifd = le32(file, 4);
  if (ifd + 2 > file.size()) return std::nullopt;
  uint64_t count = le16(file, ifd);
  // Checks the entry count, 12 bytes per entry and the 4-byte link to the next directory before
  // any of them is read.
  if (ifd + 2 + count * 12 + 4 > file.size()) return std::nullopt;

  struct Entry {
    uint16_t tag;
    std::array<uint8_t, 12> raw;
  };
  std::vector<Entry> entries;
  for (uint64_t i = 0; i < count; ++i) {
    size_t at = ifd + 2 + i * 12;
    Entry e{le16(file, at), {}};
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), 12, e.raw.begin());
    // An existing tag 700 is left out, so the new directory holds a single XMP entry.
    if (e.tag != 700) entries.push_back(e);
  }
  uint32_t next = le32(file, ifd + 2 + count * 12);

  if (file.size() >= kFourGiB || packet.size() >= kFourGiB) return std::nullopt;
  Bytes out(file.begin(), file.end());
  // TIFF wants offsets on even bytes. A 1001-byte file is padded to 1002, where a 300-byte packet
  // starts, and the directory follows at 1302. Existing bytes do not move, so old offsets stay
  // valid.
  if (out.size() % 2) out.push_back(0);
  uint64_t p = out.size();
  append(out, packet);
  if (out.size() % 2) out.push_back(0);

  Entry xmp{700, {}};
  Bytes raw;
  put_le(raw, 700, 2);
  // Field type 1 is BYTE, so the count that follows is the packet's length in bytes.
  put_le(raw, 1, 2);
  put_le(raw, packet.size(), 4);
  put_le(raw, p, 4);
  std::copy(raw.begin(), raw.end(), xmp.raw.begin());
  entries.push_back(xmp);
  // TIFF requires directory entries in ascending tag order, and the new entry was appended last.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  if (entries.size() > 65535) return std::nullopt;

  uint64_t d = out.size();
  put_le(out, entries.size(), 2);
  for (const Entry& e : entries) out.insert(out.end(), e.raw.begin(), e.raw.end());
  // Keeps the link to the following directory, so further pages stay reachable.
  put_le(out, next, 4);
  if (out.size() >= kFourGiB) return std::nullopt;
  // Switches the header to the new directory. The old one stays in the file but is no longer
  // referenced.
  set_le32(out, 4, static_cast<uint32_t>(d));
  return out;
}

std::optional<Bytes> embed_xmp_webp(std::span<const uint8_t> file, std::string_view packet) {
  if (file.size() < 30 || !starts(file, 0, "RIFF") || !starts(file, 8, "WEBP") ||
      !starts(file, 12, "VP8"))
    return std::nullopt;
  Bytes out;
  if (file[15] == 'L') {
    if (file[20] != 0x2F) return std::nullopt;
    uint32_t bits = le32(file, 21);
    // VP8L stores width and height minus one in 14 bits each. VP8X also stores them minus one, so
    // a width of 4000 passes through as 3999.
    uint32_t w1 = bits & 0x3FFF;
    uint32_t h1 = (bits >> 14) & 0x3FFF;
    append(out, "RIFF");
    // Placeholder for the RIFF size, which is set once the full length is known.
    put_le(out, 0, 4);
    append(out, "WEBPVP8X");
    put_le(out, 10, 4);
    put_le(out, 0, 4);  // flags and three reserved bytes
    put_le(out, w1, 3);
    put_le(out, h1, 3);
    out.insert(out.end(), file.begin() + 12, file.end());
  } else if (file[15] == 'X') {
    out.assign(file.begin(), file.end());
  } else {
    return std::nullopt;
  }
  // Byte 20 is the VP8X flags byte in both branches, after 12 bytes of RIFF header and 8 of chunk
  // header; bit 4 announces XMP.
  out[20] |= 4;
  if (packet.size() >= kFourGiB) return std::nullopt;
  if (out.size() % 2) out.push_back(0);
  append(out, "XMP ");
  put_le(out, packet.size(), 4);
  append(out, packet);
  // RIFF chunks are padded to even length, but the size field written above counts only the packet
  // itself.
  if (packet.size() % 2) out.push_back(0);
  if (out.size() - 8 >= kFourGiB) return std::nullopt;
  // The RIFF size leaves out its own tag and size field, hence the 8 bytes less.
  set_le32(out, 4, static_cast<uint32_t>(out.size() - 8));
  return out;
}

}  // namespace quenlory::xmp_embed
