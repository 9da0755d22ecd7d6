// JPEG, PNG and TIFF encoding of prepared export pixels, converted row by
// row so that no full-size sample copy is kept; reading PNG as 16-bit RGBA.
#include "export_raster.h"

#include <jpeglib.h>
#include <png.h>
#include <tbb/parallel_for.h>
#include <tiffio.h>

#include <algorithm>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "codecs/export.h"
#include "codecs/jpeg_xmp.h"

namespace quenlory::exporter {

namespace {

// `mgr` must stay the first member: jpeg_fail() gets a pointer to it and casts that back to the
// whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

// Takes the place of libjpeg's own handler, which ends the process. The message is formatted
// before the jump, while the compressor still exists.
void jpeg_fail(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  e->mgr.format_message(cinfo, e->text);
  std::longjmp(e->jump, 1);
}

// libjpeg longjmps out of failures; this part holds no C++ objects.
// Output goes to `out` when given, else into memory (`mem`, `mem_size`).
// `rows` gives row y, in `row` or in place; 4 channels are RGB and a skipped byte.
bool jpeg_run(FILE* out, unsigned char** mem, unsigned long* mem_size, int channels, uint32_t width,
              uint32_t height, int quality, const Icc& icc, std::span<const uint8_t> exif,
              std::string_view xmp, const uint8_t* (*rows)(void*, uint32_t, uint8_t*), void* ctx,
              uint8_t* row, JpegError& err) {
  jpeg_compress_struct c;
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  // A failure in any libjpeg call below lands here. The caller finds the message in `err`, and
  // still has to free a memory buffer if one was allocated.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    return false;
  }
  jpeg_create_compress(&c);
  // For memory output `mem` and `mem_size` start as null and 0, which makes libjpeg allocate the
  // buffer; the caller releases it with free().
  if (out)
    jpeg_stdio_dest(&c, out);
  else
    jpeg_mem_dest(&c, mem, mem_size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = channels;
  c.in_color_space = channels == 1 ? JCS_GRAYSCALE : channels == 4 ? JCS_EXT_RGBX : JCS_RGB;
  // Reads in_color_space, so it has to come after it. The defaults halve the chroma of colour
  // pictures in both directions, and jpeg_file() counts on the resulting 16-pixel MCUs.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  // Extra markers are allowed only between this call and the first scanline, hence the place of
  // the blocks below.
  jpeg_start_compress(&c, TRUE);
  // The XMP packet right after the JFIF header, where it would be put into a written file.
  if (!xmp.empty() && jpeg_xmp::fits(xmp.size())) {
    jpeg_write_m_header(&c, JPEG_APP0 + 1, unsigned(jpeg_xmp::kSignature.size() + xmp.size()));
    for (char b : jpeg_xmp::kSignature) jpeg_write_m_byte(&c, uint8_t(b));
    for (char b : xmp) jpeg_write_m_byte(&c, uint8_t(b));
  }
  if (!exif.empty()) {
    static const uint8_t head[6] = {'E', 'x', 'i', 'f', 0, 0};
    const bool has_head = exif.size() >= 6 && std::memcmp(exif.data(), head, 6) == 0;
    const size_t total = exif.size() + (has_head ? 0 : 6);
    // The segment's 16-bit length includes its own two bytes, leaving 65533 for data. A longer
    // Exif block is left out and the picture is still written: 65530 bytes without the head would
    // make 65536.
    if (total <= 65533) {
      jpeg_write_m_header(&c, JPEG_APP0 + 1, unsigned(total));
      if (!has_head)
        for (uint8_t b : head) jpeg_write_m_byte(&c, b);
      for (uint8_t b : exif) jpeg_write_m_byte(&c, b);
    }
  }
  // libjpeg splits a large profile over several markers itself.
  if (icc) jpeg_write_icc_profile(&c, icc->data(), unsigned(icc->size()));
  for (uint32_t y = 0; y < height; ++y) {
    // The cast is needed by libjpeg's signature; it only reads the row.
    JSAMPROW r = const_cast<JSAMPROW>(rows(ctx, y, row));
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

struct FloatRows {
  const float* rgba;
  uint32_t width;
};

// Drops alpha and fills `row`, which needs width * 3 bytes.
const uint8_t* float_row(void* ctx, uint32_t y, uint8_t* row) {
  auto* f = static_cast<FloatRows*>(ctx);
  const float* src = f->rgba + size_t(y) * f->width * 4;
  for (uint32_t x = 0; x < f->width; ++x)
    for (int c = 0; c < 3; ++c) row[x * 3 + c] = sample_u8(src[x * 4 + c]);
  return row;
}

struct ByteRows {
  const uint8_t* samples;
  size_t stride;
};

// Returns the caller's bytes in place, so `row` stays unused and nothing is copied.
const uint8_t* byte_row(void* ctx, uint32_t y, uint8_t*) {
  auto* b = static_cast<ByteRows*>(ctx);
  return b->samples + y * b->stride;
}

}  // namespace

namespace {

using RowFn = const uint8_t* (*)(void*, uint32_t, uint8_t*);

// Tall pictures are encoded in strips on the worker pool, each a JPEG of its
// own with the same tables, and joined into one scan with restart markers
// between them: the same coefficients, so the same pixels, as one pass.
constexpr uint32_t kStripMcuRows = 16;

// Shifts a strip's row numbers by `y0`, its first row in the whole picture, so that the source
// callback need not know about strips.
struct StripRows {
  RowFn rows;
  void* ctx;
  uint32_t y0;
};

const uint8_t* strip_row(void* ctx, uint32_t y, uint8_t* row) {
  auto* s = static_cast<StripRows*>(ctx);
  return s->rows(s->ctx, s->y0 + y, row);
}

// Owns the buffer that libjpeg allocated. A copy would free it twice, so the vector is made at its
// final size and elements are used in place. An error state per strip keeps failures on different
// threads apart.
struct StripOut {
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  JpegError err{};
  bool ok = false;
  ~StripOut() { std::free(mem); }
};

// Where libjpeg put the frame header, the SOS marker and the scan's first
// byte; all zero when the layout is not the expected one.
struct Layout {
  size_t sof = 0, sos = 0, scan = 0;
};

// Steps from segment to segment after the 2-byte SOI, using the big-endian length that follows
// each marker and counts itself.
Layout layout_of(const unsigned char* b, size_t n) {
  Layout l;
  for (size_t i = 2; i + 4 <= n && b[i] == 0xFF;) {
    const uint8_t m = b[i + 1];
    const size_t len = size_t(b[i + 2]) << 8 | b[i + 3];
    if (m >= 0xC0 && m <= 0xC2) l.sof = i;
    if (m == 0xDA) {
      // Asks for a frame header before the scan and at least two bytes after the scan header, so
      // that cutting off the EOI in jpeg_strips() cannot underflow.
      if (l.sof && i + 2 + len + 2 <= n) return {l.sof, i, i + 2 + len};
      break;
    }
    i += 2 + len;
  }
  return {};
}

// Encodes the strips in parallel into memory, then writes them in order. `strip_rows` must be a
// multiple of `mcu`, so that every strip but the last ends on an MCU boundary.
CodecResult<void> jpeg_strips(FILE* out, int channels, uint32_t width, uint32_t height, int quality,
                              const Icc& icc, std::span<const uint8_t> exif, std::string_view xmp,
                              RowFn rows, void* ctx, uint32_t mcu, uint32_t strip_rows) {
  // Rounded up: 1000 rows in strips of 256 make 4 strips, the last with 232 rows.
  const uint32_t count = (height + strip_rows - 1) / strip_rows;
  std::vector<StripOut> strips(count);
  // `rows` is called from several threads at once, so it may only read `ctx`; the row buffer
  // belongs to the task.
  tbb::parallel_for(uint32_t(0), count, [&](uint32_t i) {
    StripRows sr{rows, ctx, i * strip_rows};
    std::vector<uint8_t> row(size_t(width) * 3);
    const Icc none;
    // Only the first strip carries the profile, Exif and XMP, since the headers of the others are
    // thrown away.
    strips[i].ok = jpeg_run(nullptr, &strips[i].mem, &strips[i].size, channels, width,
                            std::min(strip_rows, height - sr.y0), quality, i ? none : icc,
                            i ? std::span<const uint8_t>() : exif, i ? std::string_view() : xmp,
                            strip_row, &sr, row.data(), strips[i].err);
  });
  std::vector<Layout> layouts(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (!strips[i].ok) return err(CodecError::image(std::string("JPEG: ") + strips[i].err.text));
    layouts[i] = layout_of(strips[i].mem, strips[i].size);
    // A zero `scan` is how layout_of() reports failure.
    if (!layouts[i].scan) return err(CodecError::image("JPEG: unexpected strip layout"));
  }
  unsigned char* head = strips[0].mem;
  const Layout& first = layouts[0];
  // Within the frame header the height follows the marker, the 2-byte length and the precision
  // byte, hence +5 and +6. libjpeg had put the first strip's height there.
  head[first.sof + 5] = uint8_t(height >> 8);  // the frame is the whole picture
  head[first.sof + 6] = uint8_t(height);
  // The restart interval in MCUs: a strip's MCU rows times the MCUs of a row.
  const uint32_t interval = strip_rows / mcu * ((width + mcu - 1) / mcu);
  // For a width of 6000 and 256-row strips the interval is 256 / 16 * 375 = 6000 MCUs. The field
  // has 16 bits, which jpeg_file() ensures when it picks the strip height.
  const uint8_t dri[6] = {0xFF, 0xDD, 0, 4, uint8_t(interval >> 8), uint8_t(interval)};
  // The first strip up to its SOS marker, the DRI segment, then every strip's
  // scan without its EOI, restart markers between them.
  bool ok = std::fwrite(head, 1, first.sos, out) == first.sos && std::fwrite(dri, 1, 6, out) == 6;
  for (uint32_t i = 0; ok && i < count; ++i) {
    // The first strip starts at its SOS marker because the file needs one scan header; the others
    // start at their coded data. The 2 is the EOI marker.
    const size_t from = i ? layouts[i].scan : first.sos, n = strips[i].size - 2 - from;
    // Restart markers count from 0 to 7 and start over: the second strip is preceded by 0xD0, the
    // tenth by 0xD0 again. At a restart the decoder resets its DC prediction, which is the state
    // each strip was encoded from. For strip 0 the value is not written.
    const uint8_t rst[2] = {0xFF, uint8_t(0xD0 + (i - 1) % 8)};
    ok = (!i || std::fwrite(rst, 1, 2, out) == 2) &&
         std::fwrite(strips[i].mem + from, 1, n, out) == n;
  }
  const uint8_t eoi[2] = {0xFF, 0xD9};
  // A short write need not set errno, so EIO stands in when it is 0.
  if (!ok || std::fwrite(eoi, 1, 2, out) != 2)
    return err(CodecError::io(std::strerror(errno ? errno : EIO)));
  return {};
}

CodecResult<void> jpeg_file(FILE* out, int channels, uint32_t width, uint32_t height, int quality,
                            const Icc& icc, std::span<const uint8_t> exif, std::string_view xmp,
                            RowFn rows, void* ctx) {
  // An MCU is 8 pixels wide for grey and 16 for colour with the default chroma subsampling of
  // jpeg_run().
  const uint32_t mcu = channels == 1 ? 8 : 16;
  const uint32_t mcus_a_row = (width + mcu - 1) / mcu;
  // Keeps a strip within 65535 MCUs, the largest restart interval. A grey picture 40000 wide has
  // 5000 MCUs a row, so 65535 / 5000 = 13 MCU rows, or 104 pixel rows. A width too large even for
  // one MCU row gives 0, and the single pass below is used.
  const uint32_t strip_rows = std::min(kStripMcuRows, 65535 / mcus_a_row) * mcu;
  if (strip_rows && height > strip_rows)
    return jpeg_strips(out, channels, width, height, quality, icc, exif, xmp, rows, ctx, mcu,
                       strip_rows);
  std::vector<uint8_t> row(size_t(width) * 3);
  JpegError e{};
  if (!jpeg_run(out, nullptr, nullptr, channels, width, height, quality, icc, exif, xmp, rows, ctx,
                row.data(), e))
    return err(CodecError::image(std::string("JPEG: ") + e.text));
  return {};
}

}  // namespace

// The floats are converted to 8 bits one row at a time as the encoder asks for them.
CodecResult<void> encode_jpeg(FILE* out, std::span<const float> rgba, uint32_t width,
                              uint32_t height, int quality, const Icc& icc,
                              std::span<const uint8_t> exif, std::string_view xmp) {
  FloatRows ctx{rgba.data(), width};
  return jpeg_file(out, 3, width, height, quality, icc, exif, xmp, float_row, &ctx);
}

// Passes 4 channels, so that libjpeg skips the alpha byte and rows are read straight from the
// caller's buffer.
CodecResult<void> encode_jpeg_rgba8(FILE* out, const uint8_t* rgba8, size_t stride, uint32_t width,
                                    uint32_t height, int quality, const Icc& icc,
                                    std::span<const uint8_t> exif, std::string_view xmp) {
  ByteRows ctx{rgba8, stride};
  return jpeg_file(out, 4, width, height, quality, icc, exif, xmp, byte_row, &ctx);
}

// Encodes to memory in one pass, without strips. Rows must be packed, as the stride is width *
// channels.
CodecResult<std::vector<uint8_t>> jpeg_bytes(const uint8_t* samples, int channels, uint32_t width,
                                             uint32_t height, int quality, const Icc& icc,
                                             std::span<const uint8_t> exif) {
  std::vector<uint8_t> row(size_t(width) * channels);
  ByteRows ctx{samples, size_t(width) * channels};
  JpegError e{};
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  const bool ok = jpeg_run(nullptr, &mem, &size, channels, width, height, quality, icc, exif, {},
                           byte_row, &ctx, row.data(), e);
  std::vector<uint8_t> out;
  if (ok) out.assign(mem, mem + size);
  // Reached on success and on failure alike; libjpeg may have allocated the buffer before it
  // failed.
  std::free(mem);
  if (!ok) return err(CodecError::image(std::string("JPEG: ") + e.text));
  return out;
}

namespace {

// Lives in the frame of the caller of png_run() or read_run(), so that a longjmp does not pass
// over the string's destructor.
struct PngState {
  std::jmp_buf jump;
  std::string text;
};

// libpng requires that this does not return, so it stores the message and jumps to the setjmp of
// the running function.
void png_fail(png_structp png, png_const_charp msg) {
  auto* s = static_cast<PngState*>(png_get_error_ptr(png));
  s->text = msg;
  std::longjmp(s->jump, 1);
}
// Replaces libpng's default, which prints warnings to stderr.
void png_warn(png_structp, png_const_charp) {}

// Samples come from `rgba` floats, or ready-made from `samples16` (RGBA).
bool png_run(FILE* out, const float* rgba, const uint16_t* samples16, uint32_t width,
             uint32_t height, bool sixteen, const Icc& icc, std::span<const uint8_t> exif,
             uint8_t* row, PngState& st) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st, png_fail, png_warn);
  if (!png) {
    st.text = "cannot create the PNG encoder";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (setjmp(st.jump)) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, out);
  // The lowest deflate effort, trading file size for speed.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, width, height, sixteen ? 16 : 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  if (icc)
    png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, icc->data(),
                 png_uint_32(icc->size()));
  // The Exif bytes go in unchanged, without the "Exif" head that jpeg_run() adds for its marker.
  // Like the profile, they must be set before png_write_info().
  if (!exif.empty())
    png_set_eXIf_1(png, info, png_uint_32(exif.size()), const_cast<png_bytep>(exif.data()));
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) {
    const float* src = rgba ? rgba + size_t(y) * width * 4 : nullptr;
    const uint16_t* own = samples16 ? samples16 + size_t(y) * width * 4 : nullptr;
    if (sixteen) {
      for (size_t i = 0; i < size_t(width) * 4; ++i) {
        const uint16_t v = own ? own[i] : sample_u16(src[i]);
        row[i * 2] = uint8_t(v >> 8);  // PNG is big-endian
        row[i * 2 + 1] = uint8_t(v);
      }
    } else {
      // The 8-bit branch reads the floats, so a caller with `samples16` must ask for sixteen bits.
      for (size_t i = 0; i < size_t(width) * 4; ++i) row[i] = sample_u8(src[i]);
    }
    png_write_row(png, row);
  }
  // Chunks of `info` were written before the pixels; passing it again
  // would repeat the eXIf chunk after IDAT.
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// libpng longjmps out of failures; no C++ objects live in this frame.
bool read_run(FILE* f, Rgba16* out, PngState& st) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, png_fail, png_warn);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (setjmp(st.jump)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, f);
  // Files with a side over 65536 pixels are refused by libpng as an error, before any sample
  // memory is reserved.
  png_set_user_limits(png, 1u << 16, 1u << 16);
  png_read_info(png, info);
  // Together these turn every PNG colour type into four 16-bit samples: palettes and low depths
  // are expanded, grey is copied to RGB, and a missing alpha becomes opaque. They must be set
  // before png_read_update_info(), which fixes the row layout.
  png_set_expand(png);
  png_set_expand_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
  png_set_swap(png);  // machine order (little-endian)
  // 1 for a plain file, 7 for an interlaced one.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  // The rows below are read straight into `samples` at 8 bytes a pixel, so a different size would
  // write past the end. png_error() jumps to the setjmp above.
  if (png_get_rowbytes(png, info) != size_t(w) * 8) png_error(png, "unexpected row layout");
  out->width = w;
  out->height = h;
  out->samples.resize(size_t(w) * h * 4);
  // Interlaced files go over all rows once per pass; libpng fills in that pass's pixels and leaves
  // the earlier ones, so the buffer must persist between passes.
  for (int pass = passes; pass > 0; --pass)
    for (uint32_t y = 0; y < h; ++y)
      png_read_row(png, reinterpret_cast<png_bytep>(&out->samples[size_t(y) * w * 4]), nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}
}  // namespace

CodecResult<void> encode_png(FILE* out, std::span<const float> rgba, uint32_t width,
                             uint32_t height, bool sixteen, const Icc& icc,
                             std::span<const uint8_t> exif) {
  std::vector<uint8_t> row(size_t(width) * 4 * (sixteen ? 2 : 1));
  PngState st;
  if (!png_run(out, rgba.data(), nullptr, width, height, sixteen, icc, exif, row.data(), st))
    return err(CodecError::image("PNG: " + st.text));
  return {};
}

// Samples are in machine order; png_run() writes the high byte first.
CodecResult<void> encode_png_rgba16(FILE* out, const uint16_t* samples, uint32_t width,
                                    uint32_t height) {
  std::vector<uint8_t> row(size_t(width) * 8);
  PngState st;
  if (!png_run(out, nullptr, samples, width, height, true, std::nullopt, {}, row.data(), st))
    return err(CodecError::image("PNG: " + st.text));
  return {};
}

CodecResult<Rgba16> read_png_rgba16(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return err(CodecError::io(path + ": " + std::strerror(errno)));
  Rgba16 out;
  PngState st;
  const bool ok = read_run(f, &out, st);
  // Closed before the result is looked at, so that both outcomes release it.
  std::fclose(f);
  if (!ok) return err(CodecError::image("PNG: " + st.text));
  return out;
}

namespace {
// Per-file handlers: messages of concurrent exports never mix.
int tiff_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* message = static_cast<std::string*>(user);
  if (message->empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    *message = std::string(module ? module : "TIFF") + ": " + buf;
  }
  return 1;
}
int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }
}  // namespace

// Takes a path because libtiff opens the file itself; write_export() closes its stream beforehand.
// Alpha is not written.
CodecResult<void> encode_tiff(const std::string& path, std::span<const float> rgba, uint32_t width,
                              uint32_t height, bool float32, const Icc& icc) {
  std::string message;
  auto fail = [&]() {
    return err(CodecError::image(message.empty() ? "TIFF: cannot write the file" : message));
  };
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  // `message` is reached through a pointer until TIFFClose(), so it must outlive the handle.
  TIFFOpenOptionsSetErrorHandlerExtR(opts, tiff_error, &message);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_warning, nullptr);
  TIFF* t = TIFFOpenExt(path.c_str(), "w", opts);
  TIFFOpenOptionsFree(opts);
  if (!t) return fail();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, float32 ? 32 : 16);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, float32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // The quality and predictor tags belong to this codec and are unknown to libtiff until the
  // compression is set, so it has to come first.
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(t, TIFFTAG_ZIPQUALITY, 1);
  TIFFSetField(t, TIFFTAG_PREDICTOR, float32 ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
  // The default strip height is derived from the row size, so width, sample count and depth must
  // be set by now.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  if (icc) TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(icc->size()), icc->data());
  std::vector<uint8_t> row(size_t(width) * 3 * (float32 ? 4 : 2));
  bool ok = true;
  for (uint32_t y = 0; y < height && ok; ++y) {
    const float* src = rgba.data() + size_t(y) * width * 4;
    if (float32) {
      auto* dst = reinterpret_cast<float*>(row.data());
      // 12 bytes are the three colour floats, copied without clamping; the fourth, alpha, is left
      // behind.
      for (uint32_t x = 0; x < width; ++x) std::memcpy(&dst[x * 3], &src[x * 4], 12);
    } else {
      auto* dst = reinterpret_cast<uint16_t*>(row.data());
      for (uint32_t x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) dst[x * 3 + c] = sample_u16(src[x * 4 + c]);
    }
    ok = TIFFWriteScanline(t, row.data(), y, 0) == 1;
  }
  // TIFFClose() returns no status, so the directory is written explicitly while a failure can
  // still be seen.
  ok = ok && TIFFWriteDirectory(t) == 1;
  TIFFClose(t);
  if (!ok) return fail();
  return {};
}

}  // namespace quenlory::exporter
