// Photoshop documents: the header, the ICC resource and the raw or PackBits
// composite of grey, RGB and CMYK files at 8, 16 and 32 bits.
#include "codecs/psd_in.h"

#include <tbb/parallel_for.h>
#include <algorithm>

#include <bit>
#include <cstring>
#include <string>

#include "codecs/still.h"
#include "still_codec.h"

namespace quenlory::psd_in {
namespace {

// Decodes the flattened composite of a Photoshop file into a linear image. decode_psd walks the
// sections in file order with a Cursor, checking lengths before it reads or skips, and gathers the
// colour channels into one planar byte buffer, copied raw or unpacked from PackBits rows in
// parallel. A second parallel pass turns the planes into RGBA floats, which go to still::to_linear
// with the ICC profile found by icc_resource.
const char* const kDamaged = "This Photoshop file is damaged";

CodecError damaged() { return CodecError::unsupported(kDamaged); }

struct Cursor {
  std::span<const uint8_t> b;
  uint64_t pos = 0;
  // Subtracts instead of adding, so a huge length from the file cannot wrap pos + n around.
  bool has(uint64_t n) const { return pos <= b.size() && b.size() - pos >= n; }
  // Big-endian read without a bounds check: call has(bytes) first.
  uint64_t be(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b[pos + i];
    pos += bytes;
    return v;
  }
};

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Bytes 0x80 0x00 at 16 bits give 32768 / 65535, about 0.5. A depth other than 8 or 16 is read as
// a 32-bit float, neither scaled nor clamped.
float sample(const uint8_t* row, uint32_t x, int depth) {
  if (depth == 8) return float(row[x]) / 255.0f;
  if (depth == 16) return float(uint16_t(row[2 * x] << 8 | row[2 * x + 1])) / 65535.0f;
  return std::bit_cast<float>(be32(row + 4 * size_t(x)));
}

}  // namespace

std::optional<std::vector<uint8_t>> icc_resource(std::span<const uint8_t> r) {
  size_t pos = 0;
  // pos never passes r.size(), which keeps this unsigned subtraction from wrapping; the check at
  // the loop's end upholds it.
  while (r.size() - pos >= 12) {
    if (std::memcmp(r.data() + pos, "8BIM", 4) != 0) return std::nullopt;
    const uint16_t id = uint16_t(r[pos + 4] << 8 | r[pos + 5]);
    // The length byte and the name together are padded to an even size: an empty name takes 2
    // bytes, a four-letter one 5, rounded up to 6.
    size_t name = 1 + size_t(r[pos + 6]);
    name += name & 1;
    const size_t size_at = pos + 6 + name;
    if (size_at + 4 > r.size()) return std::nullopt;
    const uint64_t size = be32(r.data() + size_at);
    const size_t data_at = size_at + 4;
    if (size > r.size() - data_at) return std::nullopt;
    if (id == 0x040F) return std::vector<uint8_t>(r.begin() + data_at, r.begin() + data_at + size);
    pos = data_at + size + (size & 1);
    if (pos > r.size()) return std::nullopt;
  }
  return std::nullopt;
}

// A header n below 128 copies the next n + 1 bytes, one above 128 repeats the next byte 257 - n
// times, and 128 does nothing: 2 copies three bytes, 254 repeats one byte three times. The final
// resize cuts a run that overshoots and zero-fills a short row, so the result is exactly row_len
// bytes.
std::vector<uint8_t> unpack_bits(std::span<const uint8_t> in, size_t row_len) {
  std::vector<uint8_t> out;
  out.reserve(row_len);
  size_t i = 0;
  while (i < in.size() && out.size() < row_len) {
    const uint8_t n = in[i++];
    if (n < 128) {
      const size_t len = std::min<size_t>(size_t(n) + 1, in.size() - i);
      out.insert(out.end(), in.begin() + i, in.begin() + i + len);
      i += len;
    } else if (n > 128) {
      if (i >= in.size()) break;
      out.insert(out.end(), size_t(257 - n), in[i++]);
    }
  }
  out.resize(row_len, 0);
  return out;
}

CodecResult<LinearImage> decode_psd(std::span<const uint8_t> file) {
  Cursor c{file};
  if (file.size() < 4 || std::memcmp(file.data(), "8BPS", 4) != 0) return err(damaged());
  if (file.size() < 6) return err(damaged());
  const uint16_t version = uint16_t(file[4] << 8 | file[5]);
  if (version != 1 && version != 2) return err(damaged());
  if (file.size() <= 11) return err(damaged());
  c.pos = 12;
  if (!c.has(14)) return err(damaged());
  const uint32_t channels = uint32_t(c.be(2));
  const uint32_t height = uint32_t(c.be(4));
  const uint32_t width = uint32_t(c.be(4));
  const int depth = int(c.be(2));
  const int mode = int(c.be(2));
  if (mode != 1 && mode != 3 && mode != 4)
    return err(CodecError::unsupported("Photoshop color mode " + std::to_string(mode) +
                                       " (Grayscale, RGB and CMYK open)"));
  const uint32_t colours = mode == 1 ? 1 : mode == 3 ? 3 : 4;
  // Channels beyond the colours, such as alpha, are accepted but not decoded.
  if (channels < colours || (depth != 8 && depth != 16 && depth != 32) || height == 0 || width == 0)
    return err(damaged());
  const bool psb = version == 2;
  const size_t bytes = size_t(depth / 8);
  const uint64_t row_len = uint64_t(width) * bytes;
  // Refuse sizes the file cannot hold before allocating anything: a PackBits
  // row takes at least two bytes per 128 of output, a raw one its full length.
  const uint64_t pixels = uint64_t(width) * height;
  if (pixels > still::kMaxPixels ||
      uint64_t(colours) * height * 2 * ((row_len + 127) / 128) > file.size())
    return err(damaged());

  if (!c.has(4)) return err(damaged());
  uint64_t n = c.be(4);  // colour mode data
  if (!c.has(n)) return err(damaged());
  c.pos += n;
  if (!c.has(4)) return err(damaged());
  n = c.be(4);
  if (!c.has(n)) return err(damaged());
  std::optional<std::vector<uint8_t>> icc = icc_resource(file.subspan(c.pos, n));
  c.pos += n;
  if (!c.has(psb ? 8 : 4)) return err(damaged());
  n = c.be(psb ? 8 : 4);  // layer and mask information
  if (!c.has(n)) return err(damaged());
  c.pos += n;
  if (!c.has(2)) return err(damaged());
  const int compression = int(c.be(2));
  if (compression != 0 && compression != 1)
    return err(CodecError::unsupported("ZIP-compressed Photoshop composite"));

  // Colour planes, each height rows of row_len bytes.
  const uint64_t plane_rows = uint64_t(colours) * height;
  std::vector<uint8_t> planes;
  if (compression == 0) {
    if (!c.has(plane_rows * row_len)) return err(damaged());
    planes.assign(file.begin() + c.pos, file.begin() + c.pos + plane_rows * row_len);
  } else {
    const int count_bytes = psb ? 4 : 2;
    // The count table covers the extra channels too, so the packed data starts after all_rows
    // entries although only plane_rows of them are read.
    const uint64_t all_rows = uint64_t(channels) * height;
    if (!c.has(all_rows * count_bytes)) return err(damaged());
    // Running offsets let the rows unpack independently; the extra last entry gives the final row
    // its end.
    std::vector<uint64_t> offsets(plane_rows + 1);
    const uint64_t table = c.pos;
    uint64_t at = table + all_rows * count_bytes;
    for (uint64_t r = 0; r < plane_rows; ++r) {
      offsets[r] = at;
      c.pos = table + r * count_bytes;
      at += c.be(count_bytes);
      if (at > file.size()) return err(damaged());
    }
    offsets[plane_rows] = at;
    planes.resize(plane_rows * row_len);
    tbb::parallel_for(uint64_t(0), plane_rows, [&](uint64_t r) {
      auto row = unpack_bits(file.subspan(offsets[r], offsets[r + 1] - offsets[r]), row_len);
      std::memcpy(&planes[r * row_len], row.data(), row_len);
    });
  }

  std::vector<float> rgba(pixels * 4, 1.0f);
  tbb::parallel_for(uint32_t(0), height, [&](uint32_t y) {
    const uint8_t* rows[4];
    for (uint32_t k = 0; k < colours; ++k) rows[k] = &planes[(uint64_t(k) * height + y) * row_len];
    for (uint32_t x = 0; x < width; ++x) {
      float* o = &rgba[(uint64_t(y) * width + x) * 4];
      float s[4];
      for (uint32_t k = 0; k < colours; ++k) s[k] = sample(rows[k], x, depth);
      // CMYK samples count 1 as no ink, so black scales each colour: 0.5 cyan with 0.5 black gives
      // a red of 0.25.
      if (mode == 1)
        o[0] = o[1] = o[2] = s[0];
      else if (mode == 3)
        o[0] = s[0], o[1] = s[1], o[2] = s[2];
      else
        o[0] = s[0] * s[3], o[1] = s[1] * s[3], o[2] = s[2] * s[3];
    }
  });
  // Swapping with an empty vector releases the memory before the conversion; clear() would keep
  // the capacity.
  std::vector<uint8_t>().swap(planes);
  if (mode == 4) icc.reset();  // CMYK profiles do not describe the computed RGB
  // The span points into icc, which has to stay alive through the call below.
  std::optional<std::span<const uint8_t>> profile;
  if (icc && !icc->empty()) profile = std::span<const uint8_t>(*icc);
  return still::to_linear(width, height, std::move(rgba), profile, depth == 32, width, height);
}

}  // namespace quenlory::psd_in
