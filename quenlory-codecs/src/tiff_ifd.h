// Little-endian TIFF directories as the DNG and Exif writers lay them out:
// entries, next-IFD offset 0, then the longer values padded to even sizes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace quenlory::tiff_ifd {

enum Type : uint16_t {
  Byte = 1,
  Ascii = 2,
  Short = 3,
  Long = 4,
  Rational = 5,
  SRational = 10,
  Float = 11
};

struct Entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  std::vector<uint8_t> value;
};

inline void put16(std::vector<uint8_t>& o, uint16_t v) {
  o.push_back(uint8_t(v));
  o.push_back(uint8_t(v >> 8));
}
inline void put32(std::vector<uint8_t>& o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back(uint8_t(v >> (8 * i)));
}

inline Entry ascii(uint16_t tag, std::string_view s) {
  std::vector<uint8_t> v(s.begin(), s.end());
  v.push_back(0);
  return {tag, Ascii, uint32_t(v.size()), std::move(v)};
}
inline Entry shorts(uint16_t tag, std::initializer_list<uint16_t> vals) {
  std::vector<uint8_t> v;
  for (uint16_t x : vals) put16(v, x);
  return {tag, Short, uint32_t(vals.size()), std::move(v)};
}
inline Entry longs(uint16_t tag, std::initializer_list<uint32_t> vals) {
  std::vector<uint8_t> v;
  for (uint32_t x : vals) put32(v, x);
  return {tag, Long, uint32_t(vals.size()), std::move(v)};
}
inline Entry bytes(uint16_t tag, std::initializer_list<uint8_t> vals) {
  return {tag, Byte, uint32_t(vals.size()), std::vector<uint8_t>(vals)};
}
// Pairs of numerator and denominator; signed when `type` is SRational.
inline Entry rationals(uint16_t tag, uint16_t type, std::initializer_list<int64_t> pairs) {
  std::vector<uint8_t> v;
  for (int64_t x : pairs) put32(v, uint32_t(x));
  return {tag, type, uint32_t(pairs.size() / 2), std::move(v)};
}
inline Entry floats(uint16_t tag, std::initializer_list<float> vals) {
  std::vector<uint8_t> v;
  for (float f : vals) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    put32(v, u);
  }
  return {tag, Float, uint32_t(vals.size()), std::move(v)};
}

// Bytes of the value area (values over 4 bytes, each padded to even).
inline uint32_t value_area(const std::vector<Entry>& es) {
  uint32_t a = 0;
  for (const auto& e : es)
    if (e.value.size() > 4) a += uint32_t((e.value.size() + 1) & ~size_t(1));
  return a;
}

// Appends the directory at offset `start` (== out.size()) with its values.
inline void append(std::vector<uint8_t>& out, const std::vector<Entry>& es) {
  const uint32_t start = uint32_t(out.size());
  uint32_t next_value = start + 2 + 12 * uint32_t(es.size()) + 4;
  put16(out, uint16_t(es.size()));
  for (const auto& e : es) {
    put16(out, e.tag);
    put16(out, e.type);
    put32(out, e.count);
    if (e.value.size() <= 4) {
      for (size_t i = 0; i < 4; ++i) out.push_back(i < e.value.size() ? e.value[i] : 0);
    } else {
      put32(out, next_value);
      next_value += uint32_t((e.value.size() + 1) & ~size_t(1));
    }
  }
  put32(out, 0);
  for (const auto& e : es) {
    if (e.value.size() <= 4) continue;
    out.insert(out.end(), e.value.begin(), e.value.end());
    if (e.value.size() & 1) out.push_back(0);
  }
}

}  // namespace quenlory::tiff_ifd
