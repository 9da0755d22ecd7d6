// Linear DNG writer: a single-IFD TIFF with the fixed 31 entries and one strip.
#include "codecs/dng_out.h"

#include <tbb/parallel_for.h>

#include <cmath>

#include "tiff_ifd.h"

namespace quenlory::dng_out {

using namespace tiff_ifd;

namespace {
// The list has 31 tags in ascending order, as TIFF wants, and that count is also written into
// kIfdEnd. `strip_offset` is the one value that depends on the layout, so callers can pass 0 while
// they are still measuring.
std::vector<Entry> entries(uint32_t width, uint32_t height, uint32_t strip_offset) {
  // Six bytes a pixel: three 16-bit samples.
  const uint64_t strip = uint64_t(width) * height * 6;
  return {
      longs(254, {0}),
      longs(256, {width}),
      longs(257, {height}),
      shorts(258, {16, 16, 16}),
      shorts(259, {1}),
      shorts(262, {34892}),
      longs(273, {strip_offset}),
      shorts(274, {1}),
      shorts(277, {3}),
      longs(278, {height}),
      longs(279, {uint32_t(strip)}),
      shorts(284, {1}),
      ascii(305, "Quenlory Vesmire"),
      bytes(50706, {1, 4, 0, 0}),
      bytes(50707, {1, 1, 0, 0}),
      ascii(50708, "Quenlory Vesmire display"),
      shorts(50713, {1, 1}),
      shorts(50714, {0, 0, 0}),
      longs(50717, {65535, 65535, 65535}),
      longs(50719, {0, 0}),
      longs(50720, {width, height}),
      rationals(50721, SRational,
                {17167, 10000, -3557, 10000, -2534, 10000, -6667, 10000, 16165, 10000, 158, 10000,
                 176, 10000, -428, 10000, 9421, 10000}),
      rationals(50727, Rational, {1, 1, 1, 1, 1, 1}),
      rationals(50728, Rational, {1, 1, 1, 1, 1, 1}),
      rationals(50730, SRational, {20000, 10000}),
      rationals(50731, Rational, {1, 1}),
      rationals(50732, Rational, {0, 1}),
      rationals(50734, Rational, {1, 1}),
      rationals(50738, Rational, {0, 1}),
      shorts(50778, {21}),
      floats(50940, {0.0f, 0.0f, 1.0f, 1.0f}),
  };
}
// Header, entry count, entries, then the offset of the next IFD. An entry added above must raise
// the 31 here, or the strip offset points to the wrong place.
constexpr uint32_t kIfdEnd = 8 + 2 + 31 * 12 + 4;  // 386
}  // namespace

// Runs entries() twice: the first list only measures the values kept outside the entries, the
// second carries the real strip offset. The offset's value does not alter that size, so the pixels
// can follow the header directly.
std::vector<uint8_t> dng_header(uint32_t width, uint32_t height) {
  const uint32_t area = value_area(entries(width, height, 0));
  std::vector<uint8_t> out = {0x49, 0x49, 0x2A, 0x00};
  put32(out, 8);
  append(out, entries(width, height, kIfdEnd + area));
  return out;
}

// Undoes the sRGB curve and scales by a quarter of the 16-bit range: 1.0 gives 16383.75 + 0.5,
// floored to 16384, so linear values up to 4.0 fit before the clamp. NaN fails the first
// comparison and becomes 0.
uint16_t dng_sample(float v) {
  v = v > 0 ? v : 0;
  const float lin = v > 0.04045f ? std::abs(std::pow((v + 0.055f) / 1.055f, 2.4f)) : v / 12.92f;
  const float s = std::min(lin * 16383.75f + 0.5f, 65535.0f);
  return uint16_t(std::min(std::floor(s), 65535.0f));
}

CodecResult<void> write_dng(FILE* out, std::span<const float> rgba, uint32_t width,
                            uint32_t height) {
  const uint64_t strip = uint64_t(width) * height * 6;
  const uint64_t area = value_area(entries(width, height, 0));
  // TIFF offsets and sizes have 32 bits. This test comes before dng_header() because entries()
  // narrows the strip size to uint32_t.
  if (kIfdEnd + area + strip >= (uint64_t(1) << 32))
    return err(CodecError::io("DNG pictures must stay under 4 GB. Choose a smaller size."));
  const std::vector<uint8_t> head = dng_header(width, height);
  const size_t n = size_t(width) * height;
  std::vector<uint8_t> samples(n * 6);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 16384), [&](const auto& r) {
    for (size_t i = r.begin(); i < r.end(); ++i)
      for (int c = 0; c < 3; ++c) {
        const uint16_t s = dng_sample(rgba[i * 4 + c]);
        // Low byte first, to match the "II" mark in the header.
        samples[i * 6 + c * 2] = uint8_t(s);
        samples[i * 6 + c * 2 + 1] = uint8_t(s >> 8);
      }
  });
  if (std::fwrite(head.data(), 1, head.size(), out) != head.size() ||
      std::fwrite(samples.data(), 1, samples.size(), out) != samples.size())
    return err(CodecError::io("cannot write the DNG file"));
  return {};
}

}  // namespace quenlory::dng_out
