// Reading .cube text into a lattice and laying the lattice out as a strip.
#include "codecs/lut.h"

#include <charconv>
#include <cstring>
#include <string>

namespace quenlory {

namespace {

// Length of the Unicode white-space character at the start of s, 0 if none.
size_t space_len(std::string_view s) {
  if (s.empty()) return 0;
  const unsigned char c0 = s[0];
  if (c0 == ' ' || (c0 >= 0x09 && c0 <= 0x0d)) return 1;
  if (c0 == 0xc2 && s.size() >= 2 && (uint8_t(s[1]) == 0x85 || uint8_t(s[1]) == 0xa0)) return 2;
  if (s.size() < 3) return 0;
  const uint8_t c1 = s[1], c2 = s[2];
  if (c0 == 0xe1 && c1 == 0x9a && c2 == 0x80) return 3;  // U+1680
  if (c0 == 0xe2 && c1 == 0x80 &&
      (c2 <= 0x8a || c2 == 0xa8 || c2 == 0xa9 || c2 == 0xaf))  // U+2000..200A, 2028, 2029, 202F
    return 3;
  if (c0 == 0xe2 && c1 == 0x81 && c2 == 0x9f) return 3;  // U+205F
  if (c0 == 0xe3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
  return 0;
}

// Length of a white-space character ending s, 0 if none.
size_t space_len_back(std::string_view s) {
  // The match must fill the whole tail. For U+3000, bytes e3 80 80, one and two bytes find nothing
  // and three succeed; a tail such as " x" is refused because its space covers only one of two
  // bytes.
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n)
    if (space_len(s.substr(s.size() - n)) == n) return n;
  return 0;
}

std::string_view trim(std::string_view s) {
  while (size_t n = space_len(s)) s.remove_prefix(n);
  while (size_t n = space_len_back(s)) s.remove_suffix(n);
  return s;
}

// The pieces are views into s and must not outlive its text. Repeated white space gives no empty
// pieces.
std::vector<std::string_view> split_ws(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    const size_t n = space_len(s.substr(i));
    if (n) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
      i += n;
    } else {
      if (start == std::string_view::npos) start = i;
      ++i;
    }
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

std::optional<float> read_float(std::string_view t) {
  // from_chars takes no leading "+", so one is removed here. "+-1" keeps its plus and is therefore
  // rejected rather than read as -1.
  if (t.size() > 1 && t[0] == '+' && t[1] != '-' && t[1] != '+') t.remove_prefix(1);
  float v = 0.0f;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole token has to be used up, so "1.0x" is no number, and neither is a value out of
  // float's range.
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// Unsigned decimal with an optional "+"; anything else, overflow included, is 0.
uint64_t read_size(std::string_view t) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return 0;
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return 0;
  return v;
}

// N^3 when it fits 64 bits.
std::optional<uint64_t> cube_of(uint64_t n) {
  // Even 128 bits can wrap for a large n. A wrapped product is smaller than the true cube, so
  // dividing it twice by n gives less than n and exposes it. The n > 0 test guards those
  // divisions.
  const unsigned __int128 c = (unsigned __int128)n * n * n;
  if (n > 0 && (c / n / n != n || c > UINT64_MAX)) return std::nullopt;
  return uint64_t(c);
}

}  // namespace

// Lines may come in any order and unreadable ones are skipped; size and entry count are judged
// only once the whole text is read.
CodecResult<CubeLut> CubeLut::parse(std::string_view text) {
  CubeLut lut;
  uint64_t n = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // After the last line pos is one past the size, which ends the loop even when a continue below
    // skips the final break.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trim(line);
    if (line.empty()) continue;

    if (line.starts_with("TITLE")) {
      std::string_view t = trim(line.substr(5));
      while (!t.empty() && t.front() == '"') t.remove_prefix(1);
      while (!t.empty() && t.back() == '"') t.remove_suffix(1);
      lut.title = std::string(t);
    } else if (line.starts_with("LUT_3D_SIZE")) {
      n = read_size(trim(line.substr(11)));
      // Reserves only for moderate sizes, so a huge number in the text cannot claim memory up
      // front; for others the vector grows with the rows actually read.
      if (n >= 1 && n <= 65) lut.data.reserve(size_t(n * n * n));
    } else if (line.starts_with("DOMAIN_MIN") || line.starts_with("DOMAIN_MAX")) {
      std::vector<float> vals;
      for (std::string_view tok : split_ws(line.substr(10)))
        if (auto v = read_float(tok)) vals.push_back(*v);
      // Unreadable values were left out, so a line without exactly three good numbers leaves the
      // domain as it was.
      if (vals.size() == 3) {
        // Index 8 is the first letter that differs between DOMAIN_MIN and DOMAIN_MAX.
        auto& dst = line[8] == 'I' ? lut.domain_min : lut.domain_max;
        dst = {vals[0], vals[1], vals[2]};
      }
    } else {
      // Unknown keywords arrive here too and are dropped, as their first word is not a number.
      // Values after the third are ignored.
      const auto toks = split_ws(line);
      if (toks.size() < 3) continue;
      auto r = read_float(toks[0]), g = read_float(toks[1]), b = read_float(toks[2]);
      if (r && g && b) lut.data.push_back({*r, *g, *b});
    }
    if (end == text.size()) break;
  }

  const std::optional<uint64_t> need = cube_of(n);
  if (n < 2 || !need || lut.data.size() < *need)
    return err(CodecError::unsupported("invalid .cube LUT (size=" + std::to_string(n) +
                                       ", entries=" + std::to_string(lut.data.size()) + ")"));
  // Surplus rows are cut so that data holds exactly n * n * n entries, as to_strip_rgba32f's
  // indexing expects.
  lut.data.resize(size_t(*need));
  lut.size = uint32_t(n);
  return lut;
}

LutStrip CubeLut::to_strip_rgba32f() const {
  const size_t n = size;
  LutStrip strip;
  // The strip is n square tiles side by side, one for each blue step, with red running across a
  // tile and green down. A size of 33 gives 1089 by 33.
  strip.width = uint32_t(n * n);
  strip.height = uint32_t(n);
  strip.pixels.resize(4 * n * n * n);  // the one allocation
  float* px = strip.pixels.data();
  for (size_t g = 0; g < n; ++g)
    for (size_t b = 0; b < n; ++b)
      for (size_t r = 0; r < n; ++r) {
        // Red varies fastest in data, then green, then blue. For n = 2, the last pixel of the top
        // row has r = 1, g = 0, b = 1 and reads data[5].
        const auto& e = data[r + n * g + n * n * b];
        std::memcpy(px, e.data(), 3 * sizeof(float));
        px[3] = 1.0f;
        px += 4;
      }
  return strip;
}

}  // namespace quenlory
