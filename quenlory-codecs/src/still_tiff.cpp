// TIFF through libtiff: 8/16-bit and float grey, RGB and CMYK samples with
// alpha read directly; every other layout through libtiff's RGBA reader.
#include <tiffio.h>
#include <algorithm>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "codecs/icc.h"
#include "still_codec.h"

namespace quenlory::still {
namespace {

// Decodes a TIFF into Pixels, or reads just its size and orientation. Tiff holds the open handle
// and the first message libtiff reports, which failure turns into the error for the caller.
// decode_tiff reads the tags and picks a route: read_direct copies plain layouts row by row
// through store, ink with a CMYK profile is read the same way and then passes through ink_to_rgb,
// and the remaining non-float layouts go to libtiff's RGBA reader.
int on_error(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* msg = static_cast<std::string*>(user);
  if (msg->empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    *msg = buf;
  }
  return 1;
}

// A non-zero return marks the warning as handled, so libtiff does not pass it on to its global
// handler.
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Tiff {
  std::string message;
  TIFF* tif = nullptr;
  // The error handler keeps the address of message for as long as the file is open, so a Tiff must
  // stay where it was built. The "m" in the mode turns memory mapping off, and one libtiff
  // allocation may take at most 2 GiB.
  explicit Tiff(const std::filesystem::path& path) {
    TIFFOpenOptions* o = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(o, on_error, &message);
    TIFFOpenOptionsSetWarningHandlerExtR(o, on_warning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(o, tmsize_t(1) << 31);
    tif = TIFFOpenExt(path.c_str(), "rm", o);
    TIFFOpenOptionsFree(o);
  }
  ~Tiff() {
    if (tif) TIFFClose(tif);
  }
  CodecError failure(const char* fallback) const {
    return CodecError::image(message.empty() ? fallback : message);
  }
};

CodecResult<Tiff*> open(Tiff& t, const std::filesystem::path& path) {
  // A missing path becomes an I/O error, while a file that exists but cannot be opened becomes an
  // image error with libtiff's message.
  if (!t.tif) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return err(CodecError::io("No such file or directory"));
    return err(t.failure("not a readable TIFF file"));
  }
  return &t;
}

uint8_t orientation_of(TIFF* tif) {
  uint16_t o = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &o);
  // Values outside 1 to 8, such as 0 or 9, count as upright.
  return o >= 1 && o <= 8 ? uint8_t(o) : 1;
}

// `colours` of CMYK samples kept as ink, for their profile to convert.
constexpr int kInk = 5;

template <typename T>
void store(Pixels& p, std::vector<T>& dst, const T* src, size_t y, uint32_t x0, uint32_t n, int spp,
           int colours, bool alpha, bool white_is_zero, size_t plane = SIZE_MAX) {
  // Full scale of the sample type, used to invert white-is-zero grey and to multiply out ink.
  constexpr double maxv = std::is_same_v<T, uint8_t>    ? 255.0
                          : std::is_same_v<T, uint16_t> ? 65535.0
                                                        : 1.0;
  const int out_ch = p.channels;
  for (uint32_t i = 0; i < n; ++i) {
    // x0 is the column where this run starts: 0 for scanlines, the tile's left edge for tiles. The
    // caller clips n, so the run stays inside the row.
    T* d = &dst[(y * p.width + x0 + i) * out_ch];
    if (plane != SIZE_MAX) {  // one sample of a separate plane (grey or RGB)
      // Here src has one sample a pixel, and the plane number is also the output channel: plane 3
      // of RGB with alpha lands in d[3].
      if (int(plane) < out_ch) d[plane] = src[i];
      continue;
    }
    const T* s = src + size_t(i) * spp;
    if (colours == 1) {
      d[0] = white_is_zero ? T(maxv - double(s[0])) : s[0];
    } else if (colours == 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    } else if (colours == kInk) {
      for (int c = 0; c < 4; ++c) d[c] = s[c];
    } else {
      // Ink without a profile becomes RGB by multiplying the uncovered parts. In 8 bits, cyan 55
      // and black 51 give 200 * 204 / 255 = 160 for red. Floats skip the rounding, which would
      // leave them at whole numbers.
      const double k = maxv - double(s[3]);
      for (int c = 0; c < 3; ++c) {
        double v = (maxv - double(s[c])) * k / maxv;
        if constexpr (std::is_integral_v<T>) v = std::round(v);
        d[c] = T(v);
      }
    }
    // Alpha is the sample right after the colours: 1 for grey, 3 for RGB, 4 for CMYK. kInk is 5
    // but stands for four inks, hence the special case. Further extra samples are skipped.
    if (alpha) d[out_ch - 1] = s[colours == kInk ? 4 : colours];
  }
}

template <typename T>
CodecResult<Pixels> read_direct(Tiff& t, Pixels p, int spp, int colours, bool alpha,
                                bool white_is_zero, bool separate) {
  TIFF* tif = t.tif;
  std::vector<T>& dst = samples<T>(p);
  dst.assign(size_t(p.width) * p.height * p.channels, T{});
  if (TIFFIsTiled(tif)) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    if (tw == 0 || th == 0) return err(t.failure("bad tile size"));
    // The size comes in bytes; the extra element covers a remainder lost in the division.
    std::vector<T> tile(TIFFTileSize(tif) / sizeof(T) + 1);
    for (uint32_t ty = 0; ty < p.height; ty += th)
      for (uint32_t tx = 0; tx < p.width; tx += tw) {
        if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0)
          return err(t.failure("tile read failed"));
        // Tiles at the right and bottom edges are stored full size and cut here. A picture 500
        // wide with tiles of 256 takes 244 columns from the second one, while the source rows
        // still lie tw pixels apart.
        const uint32_t n = std::min(tw, p.width - tx);
        for (uint32_t r = 0; r < th && ty + r < p.height; ++r)
          store(p, dst, &tile[size_t(r) * tw * spp], ty + r, tx, n, spp, colours, alpha,
                white_is_zero);
      }
  } else {
    std::vector<T> line(TIFFScanlineSize(tif) / sizeof(T) + 1);
    // Interleaved data needs one pass. Separate planes are read up to the alpha one: RGB with two
    // extra samples has spp 5 but reads min(5, 4) = 4 planes.
    const int planes = separate ? std::min(spp, colours + (alpha ? 1 : 0)) : 1;
    // A plane is finished before the next one starts, which keeps the rows ascending as libtiff
    // needs them in compressed strips.
    for (int s = 0; s < planes; ++s)
      for (uint32_t y = 0; y < p.height; ++y) {
        if (TIFFReadScanline(tif, line.data(), y, uint16_t(s)) < 0)
          return err(t.failure("scanline read failed"));
        if (separate)
          store(p, dst, line.data(), y, 0, p.width, spp, colours, alpha, white_is_zero, size_t(s));
        else
          store(p, dst, line.data(), y, 0, p.width, spp, colours, alpha, white_is_zero);
      }
  }
  return p;
}

bool cmyk_profile(const std::vector<uint8_t>& icc) {
  // An ICC header is 128 bytes long and names the colour space of its data at byte 16. The size
  // test also keeps the comparison inside the vector.
  return icc.size() >= 128 && std::memcmp(&icc[16], "CMYK", 4) == 0;
}

// Ink samples (and alpha) to 16-bit RGB through the picture's CMYK profile;
// a profile lcms2 refuses leaves the plain ink product.
template <typename T>
Pixels ink_to_rgb(Pixels p, bool alpha) {
  const size_t n = size_t(p.width) * p.height;
  const int in_ch = p.channels;
  std::vector<T>& in = samples<T>(p);
  std::vector<T> ink(n * 4);
  // The conversion gets four packed inks a pixel; alpha stays behind in the input and is added
  // again below.
  for (size_t i = 0; i < n; ++i) std::memcpy(&ink[i * 4], &in[i * in_ch], 4 * sizeof(T));
  std::vector<uint16_t> rgb(n * 3);
  constexpr bool wide = std::is_same_v<T, uint16_t>;
  auto profile = icc::cmyk_to_rgb(p.icc, ink.data(), wide, false, n, rgb.data(), true);
  if (profile) {
    p.icc = std::move(*profile);
  } else {
    // Same product as in store, then stretched to 16 bits: an 8-bit result of 160 becomes 160 *
    // 257 = 41120.
    const double maxv = wide ? 65535.0 : 255.0;
    for (size_t i = 0; i < n; ++i) {
      const T* s = &ink[i * 4];
      for (int c = 0; c < 3; ++c)
        rgb[i * 3 + c] =
            uint16_t(std::round((maxv - s[c]) * (maxv - s[3]) / maxv * (65535.0 / maxv)));
    }
    // The samples are RGB now, so the CMYK profile would no longer describe them.
    p.icc.clear();
  }
  p.channels = alpha ? 4 : 3;
  std::vector<uint16_t> out(n * p.channels);
  // Joins colour and alpha again. 8-bit alpha is multiplied by 257, which takes 255 to exactly
  // 65535.
  for (size_t i = 0; i < n; ++i) {
    std::memcpy(&out[i * p.channels], &rgb[i * 3], 3 * sizeof(uint16_t));
    if (alpha)
      out[i * 4 + 3] = wide ? uint16_t(in[i * in_ch + 4]) : uint16_t(in[i * in_ch + 4] * 257);
  }
  // For 16-bit input this is p.u16 itself, so it may be emptied only after alpha has been copied
  // and before the result moves in.
  in.clear();
  p.bits = 16;
  p.u16 = std::move(out);
  return p;
}

}  // namespace

CodecResult<Pixels> decode_tiff(const std::filesystem::path& path) {
  Tiff t(path);
  auto ok = open(t, path);
  if (!ok) return err(ok.error());
  TIFF* tif = t.tif;
  Pixels p;
  uint16_t spp = 1, bps = 1, format = SAMPLEFORMAT_UINT, photometric = 0, planar = 1;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISBLACK;
  if (p.width == 0 || p.height == 0) return err(t.failure("image has no size"));
  // The product is taken in 64 bits; in 32 bits, 65536 by 65536 would wrap to 0 and pass.
  if (uint64_t(p.width) * p.height > kMaxPixels)
    return err(CodecError::image("Image dimensions are too large"));
  p.orientation = orientation_of(tif);
  uint32_t icc_len = 0;
  void* icc = nullptr;
  // libtiff owns the profile's memory, so it is copied before the file closes.
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &icc_len, &icc) && icc && icc_len > 0)
    p.icc.assign(static_cast<uint8_t*>(icc), static_cast<uint8_t*>(icc) + icc_len);

  int colours = 0;
  if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)
    colours = 1;
  else if (photometric == PHOTOMETRIC_RGB)
    colours = 3;
  else if (photometric == PHOTOMETRIC_SEPARATED) {
    uint16_t inkset = INKSET_CMYK;
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
    // Other ink sets leave colours at 0, which rules out the direct reader.
    if (inkset == INKSET_CMYK) colours = 4;
  }
  const bool sample_ok = (format == SAMPLEFORMAT_UINT && (bps == 8 || bps == 16)) ||
                         (format == SAMPLEFORMAT_IEEEFP && bps == 32);
  const bool separate = planar == PLANARCONFIG_SEPARATE;
  const bool wiz = photometric == PHOTOMETRIC_MINISWHITE && format == SAMPLEFORMAT_UINT;
  // Direct reading covers separate planes just for untiled grey and RGB with black at zero. The
  // tile loop reads plane 0 alone, and store copies single planes without the inversion or ink
  // product, which needs all inks of a pixel together.
  if (colours > 0 && spp >= colours && sample_ok &&
      !(separate && (TIFFIsTiled(tif) || colours == 4 || wiz))) {
    const bool alpha = spp > colours;
    p.channels = (colours == 1 ? 1 : 3) + (alpha ? 1 : 0);
    p.bits = bps;
    if (colours == 4 && bps != 32 && cmyk_profile(p.icc)) {
      // Four inks, plus alpha if present, until ink_to_rgb reduces them to three colours.
      p.channels = 4 + (alpha ? 1 : 0);
      if (bps == 8) {
        auto r = read_direct<uint8_t>(t, std::move(p), spp, kInk, alpha, false, false);
        if (!r) return r;
        return ink_to_rgb<uint8_t>(std::move(*r), alpha);
      }
      auto r = read_direct<uint16_t>(t, std::move(p), spp, kInk, alpha, false, false);
      if (!r) return r;
      return ink_to_rgb<uint16_t>(std::move(*r), alpha);
    }
    if (bps == 8) return read_direct<uint8_t>(t, std::move(p), spp, colours, alpha, wiz, separate);
    if (bps == 16)
      return read_direct<uint16_t>(t, std::move(p), spp, colours, alpha, wiz, separate);
    return read_direct<float>(t, std::move(p), spp, colours, alpha, false, separate);
  }
  if (format == SAMPLEFORMAT_IEEEFP)
    return err(CodecError::image("unsupported floating-point TIFF layout"));

  // Palette, YCbCr, bilevel, odd depths: libtiff's RGBA reader, stored orientation kept.
  char emsg[1024] = "";
  if (!TIFFRGBAImageOK(tif, emsg)) return err(CodecError::image(emsg));
  // With the tag and the requested orientation both top-left, libtiff neither flips nor mirrors.
  // The file's own value was saved in p.orientation earlier, so the caller can still turn the
  // picture.
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  std::vector<uint32_t> raster(size_t(p.width) * p.height);
  if (!TIFFReadRGBAImageOriented(tif, p.width, p.height, raster.data(), ORIENTATION_TOPLEFT, 0))
    return err(t.failure("TIFF decoder failed"));
  p.channels = 4;
  p.bits = 8;
  p.u8.resize(raster.size() * 4);
  for (size_t i = 0; i < raster.size(); ++i) {
    p.u8[i * 4] = uint8_t(TIFFGetR(raster[i]));
    p.u8[i * 4 + 1] = uint8_t(TIFFGetG(raster[i]));
    p.u8[i * 4 + 2] = uint8_t(TIFFGetB(raster[i]));
    p.u8[i * 4 + 3] = uint8_t(TIFFGetA(raster[i]));
  }
  return p;
}

// Reads tags without decoding any pixels. Width and height are those of the stored rows, before
// orientation is applied.
CodecResult<Info> info_tiff(const std::filesystem::path& path) {
  Tiff t(path);
  auto ok = open(t, path);
  if (!ok) return err(ok.error());
  Info info;
  TIFFGetField(t.tif, TIFFTAG_IMAGEWIDTH, &info.width);
  TIFFGetField(t.tif, TIFFTAG_IMAGELENGTH, &info.height);
  info.orientation = orientation_of(t.tif);
  return info;
}

}  // namespace quenlory::still
