// Reading capture times and the orientation from TIFF-structured Exif blocks.
// Every offset is checked against the block; at most 512 entries per IFD.
#include "codecs/exif_in.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace quenlory::exif_in {
namespace {

constexpr uint32_t kMaxEntries = 512;

// A view into the caller's bytes, which must outlive it. Offsets count from the byte-order mark,
// not from an "Exif" prefix.
struct Block {
  std::span<const uint8_t> b;
  bool little = true;

  // The sum is done in 64 bits, so a 32-bit offset plus a 32-bit length cannot wrap. u16() and
  // u32() do not check anything themselves, so a range has to be tested here first.
  bool has(uint64_t at, uint64_t n) const { return at + n <= b.size(); }
  uint16_t u16(uint64_t at) const {
    return little ? uint16_t(b[at] | b[at + 1] << 8) : uint16_t(b[at] << 8 | b[at + 1]);
  }
  uint32_t u32(uint64_t at) const {
    return little ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                        uint32_t(b[at + 3]) << 24
                  : uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 |
                        uint32_t(b[at + 3]);
  }
  // Offset of the 12-byte entry of a tag in the IFD at o.
  std::optional<uint64_t> entry(uint32_t o, uint16_t tag) const {
    if (!has(o, 2)) return std::nullopt;
    const uint32_t count = std::min<uint32_t>(u16(o), kMaxEntries);
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t e = uint64_t(o) + 2 + uint64_t(i) * 12;
      // A returned entry therefore has all 12 bytes inside the block, and callers read its type at
      // +2, count at +4 and value at +8 without another test.
      if (!has(e, 12)) continue;
      if (u16(e) == tag) return e;
    }
    return std::nullopt;
  }
};

// Accepts a block with or without the six-byte "Exif" prefix. The final size test guarantees the
// 8-byte header, so callers may read the IFD0 offset with u32(4) directly.
std::optional<Block> open(std::span<const uint8_t> block) {
  if (block.size() >= 6 && std::memcmp(block.data(), "Exif\0\0", 6) == 0) block = block.subspan(6);
  if (block.size() < 2) return std::nullopt;
  Block b{block};
  if (block[0] == 'I' && block[1] == 'I')
    b.little = true;
  else if (block[0] == 'M' && block[1] == 'M')
    b.little = false;
  else
    return std::nullopt;
  if (block.size() < 8) return std::nullopt;
  return b;
}

std::optional<std::string> ascii_in(const Block& b, uint32_t ifd, uint16_t tag) {
  if (!b.has(ifd, 2) || b.u16(ifd) == 0) return std::nullopt;
  auto e = b.entry(ifd, tag);
  // Field type 2 is ASCII; a tag stored with another type counts as absent.
  if (!e || b.u16(*e + 2) != 2) return std::nullopt;
  const uint32_t n = b.u32(*e + 4);
  // Up to 4 bytes sit in the entry itself; a longer text, such as a 20-byte date, sits at the
  // offset stored there.
  const uint64_t at = n > 4 ? uint64_t(b.u32(*e + 8)) : *e + 8;
  if (!b.has(at, n)) return std::nullopt;
  std::string s(reinterpret_cast<const char*>(b.b.data() + at), n);
  while (!s.empty() && s.back() == '\0') s.pop_back();
  // Invalid UTF-8 becomes U+FFFD; Exif dates are ASCII, so a byte-wise pass suffices.
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length, 0 for a byte that cannot start one.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok) {
      out.append(s, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Moves one byte only, so the byte after a broken lead is looked at again: 0xE9 followed by
      // 'a' gives U+FFFD and then 'a'.
      ++i;
    }
  }
  return out;
}

// std::from_chars takes neither leading spaces nor a plus sign, so both are removed first. The
// whole rest must be digits with an optional minus: " 07 " gives 7, "7a" gives nothing.
std::optional<int64_t> number(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  // Rounds towards minus infinity, so that the year of the era stays within 0 to 399 for negative
  // years too.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // (153 * month + 2) / 5 gives the days before a month counted from March: 0 for March, 31 for
  // April, 61 for May.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 days lie between 0000-03-01 and 1970-01-01. For 1970-01-01 itself era is 4 and doe
  // 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

}  // namespace

// Reads the fields of "YYYY:MM:DD HH:MM:SS" by position, without looking at the separators. The
// result is in milliseconds since 1970 with the written clock time taken as it stands, as no time
// zone is applied.
std::optional<int64_t> parse_exif_datetime(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  // Half-open positions [a, b); a text that ends before b has no such field.
  auto range = [&](size_t a, size_t b) -> std::optional<int64_t> {
    if (text.size() < b) return std::nullopt;
    return number(text.substr(a, b - a));
  };
  auto year = range(0, 4), month = range(5, 7), day = range(8, 10);
  if (!year || !month || !day) return std::nullopt;
  // Also turns away the all-zero date "0000:00:00 00:00:00".
  if (*month < 1 || *month > 12 || *year < 1800 || *day < 1 || *day > 31) return std::nullopt;
  // Missing or unreadable time fields count as 0, so a bare date means midnight.
  const int64_t hour = range(11, 13).value_or(0), minute = range(14, 16).value_or(0),
                second = range(17, 19).value_or(0);
  const int64_t days = days_from_civil(*year, *month, *day);
  // For example "1970:01:02 01:00:00" is one day and one hour: (24 * 60) + 60 = 1500 minutes, or
  // 90000000 ms.
  return ((days * 24 + hour) * 60 + minute) * 60000 + second * 1000;
}

std::optional<std::string> ascii_tag(std::span<const uint8_t> block, uint32_t ifd_offset,
                                     uint16_t tag) {
  auto b = open(block);
  if (!b) return std::nullopt;
  return ascii_in(*b, ifd_offset, tag);
}

// Tries 0x9003 and then 0x9004 in the Exif IFD, then 0x0132 in IFD0. A text that does not parse in
// the Exif IFD falls through to the next candidate.
std::optional<int64_t> taken_from_exif(std::span<const uint8_t> block) {
  auto b = open(block);
  if (!b) return std::nullopt;
  const uint32_t ifd0 = b->u32(4);
  if (auto e = b->entry(ifd0, 0x8769)) {
    // This offset comes from the file unchecked; ascii_in() tests it before reading there.
    const uint32_t exif_ifd = b->u32(*e + 8);
    for (uint16_t tag : {uint16_t(0x9003), uint16_t(0x9004)})
      if (auto s = ascii_in(*b, exif_ifd, tag))
        if (auto t = parse_exif_datetime(*s)) return t;
  }
  if (auto s = ascii_in(*b, ifd0, 0x0132)) return parse_exif_datetime(*s);
  return std::nullopt;
}

std::optional<uint8_t> orientation(std::span<const uint8_t> block) {
  auto b = open(block);
  if (!b) return std::nullopt;
  auto e = b->entry(b->u32(4), 0x0112);
  if (!e || b->u16(*e + 2) != 3) return std::nullopt;
  // A short is stored at the front of the 4-byte value field in both byte orders, so u16 at +8 is
  // right for "II" and "MM" alike.
  const uint16_t v = b->u16(*e + 8);
  if (v < 1 || v > 8) return std::nullopt;
  return uint8_t(v);
}

}  // namespace quenlory::exif_in
