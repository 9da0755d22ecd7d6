// PNG through libpng: 8- and 16-bit samples, palette and transparency
// expanded, ICC and eXIf chunks kept.
#include <png.h>
#include <algorithm>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "codecs/exif_in.h"
#include "still_codec.h"

namespace quenlory::still {
namespace {

// Decodes PNG data held in memory into Pixels, or reads only size, profile and Exif from the start
// of a file. Reader owns the libpng structs and is passed to libpng as both error and read
// context, so its callbacks can reach the message and the read position. Any libpng error stores
// its text and jumps back to the setjmp in decode_png or info_png, which returns it through
// png_failure. Reader must therefore stay at a fixed address while libpng uses it.
struct Reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string message;
  std::span<const uint8_t> data;
  size_t pos = 0;
  Reader() {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &on_error, &on_warning);
    // info stays null if either allocation fails, so callers test it alone.
    if (png) info = png_create_info_struct(png);
  }
  ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
  static void on_error(png_structp p, png_const_charp msg) {
    static_cast<Reader*>(png_get_error_ptr(p))->message = msg;
    // libpng requires that an error handler does not return.
    png_longjmp(p, 1);
  }
  static void on_warning(png_structp, png_const_charp) {}
  static void on_read(png_structp p, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(p));
    // pos never exceeds the data size, so the subtraction cannot wrap. png_error does not return,
    // so the copy runs only when n bytes are left.
    if (r->data.size() - r->pos < n) png_error(p, "unexpected end of file");
    std::memcpy(out, r->data.data() + r->pos, n);
    r->pos += n;
  }
};

// A null target skips that chunk. The contents are copied because libpng owns the returned
// pointers and frees them with the info struct.
void read_chunks(Reader& r, std::vector<uint8_t>* icc, std::vector<uint8_t>* exif) {
  png_charp name;
  int comp;
  png_bytep prof;
  png_uint_32 len;
  if (icc && png_get_iCCP(r.png, r.info, &name, &comp, &prof, &len) && len > 0)
    icc->assign(prof, prof + len);
  png_bytep ex;
  png_uint_32 exlen;
  if (exif && png_get_eXIf_1(r.png, r.info, &exlen, &ex) && exlen > 0) {
    exif->assign(ex, ex + exlen);
    // Some writers keep the JPEG-style "Exif" marker with two zero bytes; removing it leaves the
    // data starting at the TIFF header.
    if (exif->size() > 6 && std::memcmp(exif->data(), "Exif\0\0", 6) == 0)
      exif->erase(exif->begin(), exif->begin() + 6);
  }
}

CodecError png_failure(const Reader& r) {
  return CodecError::image(r.message.empty() ? "PNG decoder failed" : r.message);
}

}  // namespace

CodecResult<Pixels> decode_png(std::span<const uint8_t> file) {
  auto r = std::make_unique<Reader>();
  if (!r->info) return err(CodecError::image("out of memory"));
  // These objects live on the heap and their pointers are set before setjmp, so they remain valid
  // after a jump and are freed on the error return.
  auto p = std::make_unique<Pixels>();
  auto rows = std::make_unique<std::vector<png_bytep>>();
  r->data = file;
  // Must precede the libpng calls that can fail, as errors jump here.
  if (setjmp(png_jmpbuf(r->png))) return err(png_failure(*r));
  png_set_read_fn(r->png, r.get(), &Reader::on_read);
  png_set_user_limits(r->png, 1u << 20, 1u << 20);
  png_read_info(r->png, r->info);
  const png_uint_32 w = png_get_image_width(r->png, r->info);
  const png_uint_32 h = png_get_image_height(r->png, r->info);
  // Deflate expands at most about 1032 times, and every row holds a filter byte
  // and at least one bit per pixel: sizes the file cannot hold are refused.
  if (uint64_t(w) * h > kMaxPixels ||
      uint64_t(h) * (1 + (uint64_t(w) + 7) / 8) > uint64_t(file.size()) * 1032 + 64)
    png_error(r->png, "Image dimensions are too large");
  read_chunks(*r, &p->icc, nullptr);
  const int type = png_get_color_type(r->png, r->info);
  const int depth = png_get_bit_depth(r->png, r->info);
  // The conversions must be requested before png_read_update_info, which makes the channel count,
  // depth and row size read below describe the converted samples.
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r->png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r->png);
  if (png_get_valid(r->png, r->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r->png);
  png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);
  p->width = w;
  p->height = h;
  p->channels = png_get_channels(r->png, r->info);
  p->bits = png_get_bit_depth(r->png, r->info) == 16 ? 16 : 8;
  const size_t stride = png_get_rowbytes(r->png, r->info);
  std::vector<uint8_t>& buf = p->u8;
  buf.resize(stride * h);
  rows->resize(h);
  // Row pointers are taken only after buf has its final size, since a resize could move it.
  for (png_uint_32 y = 0; y < h; ++y) (*rows)[y] = buf.data() + y * stride;
  png_read_image(r->png, rows->data());
  png_read_end(r->png, r->info);
  std::vector<uint8_t> exif;
  // Read after png_read_end because an eXIf chunk may also follow the image data.
  read_chunks(*r, nullptr, &exif);
  p->orientation = exif_in::orientation(exif).value_or(1);
  if (p->bits == 16) {
    p->u16.resize(buf.size() / 2);
    // PNG stores 16-bit samples high byte first: bytes 0x12 and 0x34 give 0x1234 on any host.
    for (size_t i = 0; i < p->u16.size(); ++i)
      p->u16[i] = uint16_t(buf[2 * i] << 8 | buf[2 * i + 1]);
    // Swapping with an empty vector releases the memory, which clear() would keep.
    std::vector<uint8_t>().swap(buf);
  }
  return std::move(*p);
}

CodecResult<Info> info_png(const std::filesystem::path& path) {
  // png_read_info stops at the first image data, so a prefix is enough; header chunks running past
  // 256 KiB end in an error.
  auto head = read_prefix(path, 256 << 10);
  if (!head) return err(head.error());
  auto r = std::make_unique<Reader>();
  if (!r->info) return err(CodecError::image("out of memory"));
  auto info = std::make_unique<Info>();
  r->data = *head;
  if (setjmp(png_jmpbuf(r->png))) return err(png_failure(*r));
  png_set_read_fn(r->png, r.get(), &Reader::on_read);
  png_read_info(r->png, r->info);
  info->width = png_get_image_width(r->png, r->info);
  info->height = png_get_image_height(r->png, r->info);
  read_chunks(*r, &info->icc, &info->exif);
  return std::move(*info);
}

}  // namespace quenlory::still
