// Embedded ICC profiles: the first IFD of a classic TIFF read directly, every
// other format through its decoder's header reader.
#include "codecs/icc.h"

#include <algorithm>
#include <fstream>

#include "still_codec.h"

namespace quenlory::icc {

// Finds the ICC profile embedded in a picture file. embedded_icc tries tiff_icc first; when that
// yields nothing, the first 64 bytes decide the format whose header reader is asked instead.
// Absence and failure both come back as nullopt.
std::optional<std::vector<uint8_t>> tiff_icc(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t h[8];
  if (!in.read(reinterpret_cast<char*>(h), 8)) return std::nullopt;
  bool little;
  if (h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0)
    little = true;
  else if (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42)
    little = false;
  else
    return std::nullopt;
  auto u16 = [&](const uint8_t* b) {
    return little ? uint16_t(b[0] | b[1] << 8) : uint16_t(b[0] << 8 | b[1]);
  };
  auto u32 = [&](const uint8_t* b) {
    return little
               ? uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24
               : uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
  };
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  uint8_t cb[2];
  if (!in.seekg(u32(h + 4)) || !in.read(reinterpret_cast<char*>(cb), 2)) return std::nullopt;
  const uint16_t count = u16(cb);
  // Each directory entry takes 12 bytes: tag, type, count, and a value or its offset.
  std::vector<uint8_t> entries(size_t(count) * 12);
  if (!in.read(reinterpret_cast<char*>(entries.data()), std::streamsize(entries.size())))
    return std::nullopt;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* e = &entries[size_t(i) * 12];
    if (u16(e) != 34675) continue;
    const uint16_t type = u16(e + 2);
    // Types 1 (BYTE) and 7 (UNDEFINED) both use one byte per value, so the count is also the
    // length in bytes.
    if (type != 7 && type != 1) continue;
    const uint32_t n = u32(e + 4), off = u32(e + 8);
    // Values of up to four bytes sit in the entry itself, so off would not be an offset. The
    // 64-bit sum cannot wrap, and testing it against the file size comes before n bytes are
    // allocated.
    if (n <= 4 || uint64_t(off) + n > size) return std::nullopt;
    std::vector<uint8_t> out(n);
    if (!in.seekg(off) || !in.read(reinterpret_cast<char*>(out.data()), n)) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> embedded_icc(const std::filesystem::path& path) {
  if (auto t = tiff_icc(path); t && !t->empty()) return t;
  auto head = still::read_prefix(path, 64);
  if (!head) return std::nullopt;
  auto f = still::format_from_content(*head);
  if (!f) return std::nullopt;
  auto info = still::read_info(*f, path);
  if (!info || info->icc.empty()) return std::nullopt;
  return std::move(info->icc);
}

}  // namespace quenlory::icc
