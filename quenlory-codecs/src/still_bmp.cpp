// A BMP reader of our own: core, info and V4/V5 headers; 1/4/8-bit palettes,
// 16/24/32-bit pixels with bit fields, RLE4 and RLE8. Every read is bounded.
#include <algorithm>
#include <bit>
#include <cstring>

#include "still_codec.h"

namespace quenlory::still {
namespace {

// Decodes a BMP held in memory into 8-bit RGB or RGBA rows from the top. parse reads and checks
// the header, and both entry points start with it: info_bmp stops there, while decode_bmp goes on
// to the palette, the channel masks and the pixels. Run-length data is drawn by a small command
// loop, other data row by row. Sizes are checked against the file before the picture is allocated,
// and the later loops rely on those checks.
struct Header {
  uint32_t data_offset = 0;
  uint32_t header_size = 0;
  int64_t width = 0;
  int64_t height = 0;  // negative: rows from the top
  uint16_t bpp = 0;
  uint32_t compression = 0;
  uint32_t colours_used = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // r, g, b, a
  uint32_t profile_offset = 0, profile_size = 0;
  bool embedded_profile = false;
};

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;

uint32_t le32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}
uint16_t le16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

CodecError damaged(const char* what) { return CodecError::image(std::string("BMP: ") + what); }

CodecResult<Header> parse(std::span<const uint8_t> f) {
  Header h;
  if (f.size() < 18 || f[0] != 'B' || f[1] != 'M') return err(damaged("not a BMP file"));
  h.data_offset = le32(f, 10);
  h.header_size = le32(f, 14);
  // The header starts after the 14-byte file header. This check covers the fixed field reads
  // below, as each branch reads only within the header size it has established.
  if (h.header_size < 12 || f.size() < 14 + size_t(h.header_size))
    return err(damaged("truncated header"));
  if (h.header_size == 12) {
    h.width = le16(f, 18);
    h.height = int16_t(le16(f, 20));
    h.bpp = le16(f, 24);
  } else {
    if (h.header_size < 40) return err(damaged("unknown header size"));
    h.width = int32_t(le32(f, 18));
    h.height = int32_t(le32(f, 22));
    h.bpp = le16(f, 28);
    h.compression = le32(f, 30);
    h.colours_used = le32(f, 46);
    if (h.compression == kBitfields || h.compression == kAlphaBitfields) {
      // Masks follow a 40-byte header, or sit inside a longer one.
      const size_t at = 54;
      // Three masks follow a 40-byte header with plain bit fields, which leaves the alpha mask
      // zero. A header of 56 bytes or more has room for the fourth.
      const int n = h.compression == kAlphaBitfields || h.header_size >= 56 ? 4 : 3;
      if (f.size() < at + 4 * size_t(n)) return err(damaged("truncated bit fields"));
      for (int i = 0; i < n; ++i) h.masks[i] = le32(f, at + 4 * i);
    }
    if (h.header_size >= 124) {
      h.embedded_profile = le32(f, 14 + 56) == 0x4D424544;  // 'MBED'
      // Counted from the start of the info header, so decode_bmp adds 14 to get a file position.
      h.profile_offset = le32(f, 14 + 112);
      h.profile_size = le32(f, 14 + 116);
    }
  }
  // After this both sizes fit the unsigned casts made later. The height is kept in 64 bits, so
  // even -2147483648 can be negated.
  if (h.width <= 0 || h.height == 0) return err(damaged("bad picture size"));
  const uint64_t rows = uint64_t(h.height < 0 ? -h.height : h.height);
  if (uint64_t(h.width) * rows > kMaxPixels)
    return err(CodecError::image("Image dimensions are too large"));
  return h;
}

// Value of a masked field widened to 8 bits by repeating its bits.
uint8_t field(uint32_t v, uint32_t mask) {
  // A zero mask has no lowest bit: the shift would come out as 32, which is undefined for a 32-bit
  // value.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const uint32_t x = (v & mask) >> shift;
  if (bits >= 8) return uint8_t(x >> (bits - 8));
  uint32_t r = 0;
  // Copies of x are laid down from the top until 8 bits are filled. For the 5-bit value 22 that is
  // 22 << 3 = 176, then 22 >> 2 = 5, together 181; the largest value, 31, becomes 255.
  for (int s = 8 - bits; s > -bits; s -= bits) r |= s >= 0 ? x << s : x >> -s;
  return uint8_t(r);
}

}  // namespace

CodecResult<Pixels> decode_bmp(std::span<const uint8_t> f) {
  auto hr = parse(f);
  if (!hr) return err(hr.error());
  Header h = *hr;
  const uint32_t w = uint32_t(h.width);
  const uint32_t rows = uint32_t(h.height < 0 ? -h.height : h.height);
  const bool top_down = h.height < 0;
  const bool palette = h.bpp == 1 || h.bpp == 4 || h.bpp == 8;
  const bool rle = h.compression == kRle8 || h.compression == kRle4;
  if (!(palette || h.bpp == 16 || h.bpp == 24 || h.bpp == 32))
    return err(damaged("unsupported bit depth"));
  // Tying each RLE kind to its depth also ensures that a palette has been loaded when put_index
  // runs.
  if ((h.compression == kRle8 && h.bpp != 8) || (h.compression == kRle4 && h.bpp != 4) ||
      (h.compression != kRgb && !rle && h.compression != kBitfields &&
       h.compression != kAlphaBitfields))
    return err(damaged("unsupported compression"));
  if (rle && top_down) return err(damaged("top-down RLE picture"));

  // Palette: 3-byte entries after a core header, 4-byte ones otherwise.
  std::vector<uint8_t> pal;  // RGB triples
  if (palette) {
    const size_t entry = h.header_size == 12 ? 3 : 4;
    size_t count = h.colours_used ? h.colours_used : (size_t(1) << h.bpp);
    count = std::min<size_t>(count, 256);
    const size_t at =
        14 + size_t(h.header_size) + (h.compression == kBitfields && h.header_size == 40 ? 12 : 0);
    if (at > f.size()) return err(damaged("truncated palette"));
    // A palette cut off by the end of the file is used as far as it goes.
    count = std::min(count, (f.size() - at) / entry);
    // Always 256 entries, black where the file gives none, so an index of up to 8 bits needs no
    // range check.
    pal.assign(256 * 3, 0);
    for (size_t i = 0; i < count; ++i) {
      // Entries are stored blue, green, red and turned round here.
      pal[i * 3] = f[at + i * entry + 2];
      pal[i * 3 + 1] = f[at + i * entry + 1];
      pal[i * 3 + 2] = f[at + i * entry];
    }
  }

  uint32_t masks[4];
  std::memcpy(masks, h.masks, sizeof masks);
  const bool fields = h.compression == kBitfields || h.compression == kAlphaBitfields;
  // Without bit fields, 16-bit pixels are 5-5-5 and 32-bit ones 8-8-8 with the remaining bits
  // ignored, hence no alpha.
  if (!fields && h.bpp == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F, masks[3] = 0;
  if (!fields && h.bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, masks[3] = 0;
  const bool alpha = (h.bpp == 16 || h.bpp == 32) && masks[3] != 0;

  if (h.data_offset >= f.size()) return err(damaged("no pixel data"));
  std::span<const uint8_t> data = f.subspan(h.data_offset);
  // Check what the data can hold before allocating: full rows, or for RLE at
  // most one 255 x 255 delta jump per four bytes.
  const size_t stride = ((size_t(w) * h.bpp + 31) / 32) * 4;
  if (!rle && data.size() / stride < rows) return err(damaged("truncated pixel data"));
  if (rle && uint64_t(w) * rows > uint64_t(data.size()) * 65025)
    return err(damaged("truncated pixel data"));

  Pixels p;
  p.width = w;
  p.height = rows;
  p.channels = alpha ? 4 : 3;
  p.u8.assign(size_t(w) * rows * p.channels, 0);
  if (alpha)
    for (size_t i = 3; i < p.u8.size(); i += 4) p.u8[i] = 255;

  // Does no checking: the caller must keep x below w and y below rows.
  auto put_index = [&](uint32_t x, uint32_t y, uint8_t idx) {
    uint8_t* o = &p.u8[(size_t(y) * w + x) * p.channels];
    std::memcpy(o, &pal[size_t(idx) * 3], 3);
  };

  if (rle) {
    // Bottom-up: file row 0 is the last picture row; pixels not drawn stay black.
    size_t pos = 0;
    uint32_t x = 0, y = 0;
    const bool four = h.compression == kRle4;
    auto row_of = [&](uint32_t fy) { return rows - 1 - fy; };
    // Each command is a pair of bytes. Data that ends early is no error: the picture is returned
    // as far as it was drawn.
    while (pos + 1 < data.size() && y < rows) {
      const uint8_t n = data[pos], v = data[pos + 1];
      pos += 2;
      if (n > 0) {
        // A run repeats one index, or in RLE4 alternates two, high half first: n = 5 with v = 0x12
        // draws 1, 2, 1, 2, 1. What passes the right edge is dropped.
        for (uint32_t i = 0; i < n && x < w; ++i, ++x)
          put_index(x, row_of(y), four ? ((i & 1) ? v & 0x0F : v >> 4) : v);
      } else if (v == 0) {
        // A zero first byte makes the second a command: 0 ends the row, 1 ends the picture, 2
        // moves the position and 3 or more announces that many literal pixels.
        x = 0, ++y;
      } else if (v == 1) {
        break;
      } else if (v == 2) {
        if (pos + 1 >= data.size()) break;
        // The move may leave the picture. An x past the edge draws nothing until the row ends, and
        // a y past the last row ends the loop.
        x += data[pos], y += data[pos + 1];
        pos += 2;
      } else {
        const size_t bytes = four ? (size_t(v) + 1) / 2 : v;
        if (pos + bytes > data.size()) break;
        for (uint32_t i = 0; i < v && x < w; ++i, ++x)
          put_index(
              x, row_of(y),
              four ? ((i & 1) ? data[pos + i / 2] & 0x0F : data[pos + i / 2] >> 4) : data[pos + i]);
        // Literal data is padded to an even length: three bytes advance by four. That can step
        // past the end of the data, which the loop condition then catches.
        pos += (bytes + 1) & ~size_t(1);
      }
    }
    return p;
  }

  for (uint32_t fy = 0; fy < rows; ++fy) {
    // In bounds for each row, because the data was found to hold all of them in full.
    const uint8_t* r = data.data() + size_t(fy) * stride;
    const uint32_t y = top_down ? fy : rows - 1 - fy;
    uint8_t* o = &p.u8[size_t(y) * w * p.channels];
    for (uint32_t x = 0; x < w; ++x, o += p.channels) {
      if (palette) {
        const uint32_t bit = x * h.bpp;
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12, which is
        // byte 1 with a shift of 0, the low half.
        const uint8_t idx = uint8_t((r[bit / 8] >> (8 - h.bpp - bit % 8)) & ((1u << h.bpp) - 1));
        std::memcpy(o, &pal[size_t(idx) * 3], 3);
      } else if (h.bpp == 24) {
        o[0] = r[x * 3 + 2], o[1] = r[x * 3 + 1], o[2] = r[x * 3];
      } else {
        const uint32_t v = h.bpp == 16 ? le16({r, stride}, x * 2) : le32({r, stride}, x * 4);
        o[0] = field(v, masks[0]), o[1] = field(v, masks[1]), o[2] = field(v, masks[2]);
        if (alpha) o[3] = field(v, masks[3]);
      }
    }
  }
  if (h.embedded_profile && h.profile_size > 0) {
    // Added in 64 bits so that large header values cannot wrap. A profile reaching past the end of
    // the file is left out and the picture is still returned.
    const uint64_t at = 14 + uint64_t(h.profile_offset);
    if (at + h.profile_size <= f.size())
      p.icc.assign(f.begin() + at, f.begin() + at + h.profile_size);
  }
  return p;
}

// Needs the header alone, so the file may be cut off after it. The sign of the height, which only
// tells the row order, is dropped.
CodecResult<Info> info_bmp(std::span<const uint8_t> f) {
  auto h = parse(f);
  if (!h) return err(h.error());
  Info info;
  info.width = uint32_t(h->width);
  info.height = uint32_t(h->height < 0 ? -h->height : h->height);
  return info;
}

}  // namespace quenlory::still
