// Sample-level helpers of the codec layer: format recognition, file reads,
// the fitting shrink, Exif orientation and the RGBA conversions.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

#include "still_codec.h"

namespace quenlory::still {

// Recognises formats, dispatches to the decoders, reads files and transforms decoded Pixels. The
// format functions choose which decoder decode_format or read_info calls, and most of those work
// on bytes from read_file. The transforms share one scheme: by_depth turns the bits field into a
// sample type, and a template then works on the matching vector, row by row in parallel. The bits
// field must therefore agree with the vector that is filled, and channels must lie between 1 and
// 4.
std::optional<Format> format_from_content(std::span<const uint8_t> h) {
  // Checks the length before comparing, so a short or empty buffer matches nothing instead of
  // being read past its end.
  auto is = [&](size_t at, std::string_view s) {
    return h.size() >= at + s.size() && std::memcmp(h.data() + at, s.data(), s.size()) == 0;
  };
  if (is(0, "\xFF\xD8\xFF")) return Format::Jpeg;
  if (is(0, "\x89PNG\r\n\x1A\n")) return Format::Png;
  // The explicit length of 4 keeps the zero byte in the signature; a plain literal would be cut at
  // it, and "MM" alone would match.
  if (is(0, std::string_view("II*\0", 4)) || is(0, std::string_view("MM\0*", 4)))
    return Format::Tiff;
  // RIFF is a general container, so the form type at byte 8 must match too.
  if (is(0, "RIFF") && is(8, "WEBP")) return Format::Webp;
  if (is(0, "GIF87a") || is(0, "GIF89a")) return Format::Gif;
  if (is(0, "BM")) return Format::Bmp;
  return std::nullopt;
}

std::optional<Format> format_from_extension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  if (ext.empty()) return std::nullopt;
  // extension() keeps its leading dot, so ".JPG" becomes "JPG" here and "jpg" after the loop. Only
  // ASCII letters are folded, which keeps the result independent of the locale.
  ext.erase(0, 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif") return Format::Jpeg;
  if (ext == "png") return Format::Png;
  if (ext == "tif" || ext == "tiff") return Format::Tiff;
  if (ext == "webp") return Format::Webp;
  if (ext == "gif") return Format::Gif;
  if (ext == "bmp") return Format::Bmp;
  return std::nullopt;
}

CodecError unknown_format() {
  return CodecError::image("The image format could not be determined");
}

CodecResult<Pixels> decode_format(Format f, const std::filesystem::path& path,
                                  std::optional<uint32_t> max_edge, const RowsDone* rows_done) {
  // TIFF is decoded from the path, so it leaves before the whole file is loaded. Of the remaining
  // decoders only JPEG receives max_edge and rows_done.
  if (f == Format::Tiff) return decode_tiff(path);
  auto file = read_file(path);
  if (!file) return err(file.error());
  switch (f) {
    case Format::Jpeg:
      return decode_jpeg(*file, max_edge, rows_done);
    case Format::Png:
      return decode_png(*file);
    case Format::Webp:
      return decode_webp(*file);
    case Format::Gif:
      return decode_gif(*file);
    case Format::Bmp:
      return decode_bmp(*file);
    case Format::Tiff:
      break;
  }
  return err(unknown_format());
}

CodecResult<Info> read_info(Format f, const std::filesystem::path& path) {
  // These three take the path and return here; the other formats are loaded whole first.
  switch (f) {
    case Format::Jpeg:
      return info_jpeg(path);
    case Format::Png:
      return info_png(path);
    case Format::Tiff:
      return info_tiff(path);
    default:
      break;
  }
  auto file = read_file(path);
  if (!file) return err(file.error());
  if (f == Format::Webp) return info_webp(*file);
  if (f == Format::Gif) return info_gif(*file);
  return info_bmp(*file);
}

CodecResult<std::vector<uint8_t>> read_prefix(const std::filesystem::path& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  // Streams need not set errno, so a fallback code keeps the message meaningful.
  if (!in) return err(CodecError::io(std::strerror(errno ? errno : ENOENT)));
  std::vector<uint8_t> out;
  char buf[65536];
  while (out.size() < limit && in) {
    // The last request is cut to what the limit still allows: with a limit of 100000 the reads ask
    // for 65536 and then 34464 bytes.
    in.read(buf, std::streamsize(std::min(sizeof buf, limit - out.size())));
    // A read that hits the end of the file sets the fail state but still delivers gcount() bytes,
    // so they are appended before the loop tests the stream. A file shorter than the limit is no
    // error.
    out.insert(out.end(), buf, buf + in.gcount());
  }
  if (in.bad()) return err(CodecError::io(std::strerror(errno ? errno : EIO)));
  return out;
}

CodecResult<std::vector<uint8_t>> read_file(const std::filesystem::path& path) {
  std::error_code ec;
  // Opening a directory as a stream can succeed on some platforms, so it is refused up front. The
  // error_code overload keeps the check from throwing.
  if (std::filesystem::is_directory(path, ec)) return err(CodecError::io(std::strerror(EISDIR)));
  return read_prefix(path, SIZE_MAX);
}

std::pair<uint32_t, uint32_t> fit_size(uint32_t w, uint32_t h, uint32_t max_edge) {
  const double ratio = std::min(double(max_edge) / w, double(max_edge) / h);
  auto side = [&](uint32_t s) { return uint32_t(std::max(std::round(double(s) * ratio), 1.0)); };
  return {side(w), side(h)};
}

namespace {

template <typename T>
const std::vector<T>& samples(const Pixels& p) {
  // The cast only reaches the overload for mutable Pixels; the result is handed back as const.
  return samples<T>(const_cast<Pixels&>(p));
}

template <typename F>
decltype(auto) by_depth(const Pixels& p, F&& f) {
  // The zero value is just a type tag; callers recover the type with decltype(t). Any depth other
  // than 8 or 16 is treated as float.
  if (p.bits == 8) return f(uint8_t{});
  if (p.bits == 16) return f(uint16_t{});
  return f(float{});
}

// Box filter: each target pixel is the plain mean of the source block it covers. dst must already
// have its width, height and channels set.
template <typename T>
void fit_samples(const Pixels& src, Pixels& dst) {
  const auto& in = samples<T>(src);
  auto& out = samples<T>(dst);
  const int ch = src.channels;
  const uint64_t w = src.width, h = src.height, nw = dst.width, nh = dst.height;
  out.assign(size_t(nw * nh * ch), T{});
  tbb::parallel_for(uint64_t(0), nh, [&](uint64_t ty) {
    // Integer bounds make neighbouring blocks meet without gaps or overlap: 10 source rows into 3
    // give 0-3, 3-6 and 6-10, ends excluded. The max keeps at least one row in a block, so the
    // divisor n is never 0.
    const uint64_t y0 = ty * h / nh, y1 = std::max((ty + 1) * h / nh, y0 + 1);
    for (uint64_t tx = 0; tx < nw; ++tx) {
      const uint64_t x0 = tx * w / nw, x1 = std::max((tx + 1) * w / nw, x0 + 1);
      double acc[4] = {0, 0, 0, 0};
      for (uint64_t y = y0; y < y1; ++y)
        for (uint64_t x = x0; x < x1; ++x)
          for (int c = 0; c < ch; ++c) acc[c] += double(in[(y * w + x) * ch + c]);
      const double n = double((y1 - y0) * (x1 - x0));
      for (int c = 0; c < ch; ++c) {
        double v = acc[c] / n;
        // Integer samples are rounded because the cast alone would truncate: a mean of 127.6 is
        // stored as 128.
        if constexpr (std::is_integral_v<T>) v = std::round(v);
        out[(ty * nw + tx) * ch + c] = T(v);
      }
    }
  });
}

// Walks the target and looks up the source position of each pixel, so every target pixel is
// written exactly once. Orientations 5 to 8 exchange width and height.
template <typename T>
void orient_samples(Pixels& p) {
  auto& in = samples<T>(p);
  const int ch = p.channels;
  const uint64_t w = p.width, h = p.height;
  const int o = p.orientation;
  const bool swap = o >= 5;
  const uint64_t dw = swap ? h : w, dh = swap ? w : h;
  // A separate buffer is needed because source pixels may still be read after their own position
  // has been filled.
  std::vector<T> out(in.size());
  tbb::parallel_for(uint64_t(0), dh, [&](uint64_t dy) {
    for (uint64_t dx = 0; dx < dw; ++dx) {
      uint64_t sx = dx, sy = dy;
      switch (o) {
        case 2:
          sx = w - 1 - dx;
          break;
        case 3:
          sx = w - 1 - dx;
          sy = h - 1 - dy;
          break;
        case 4:
          sy = h - 1 - dy;
          break;
        case 5:
          sx = dy;
          sy = dx;
          break;
        // Quarter turn clockwise: in a picture 3 wide and 2 high, target (0,0) takes source (0,1),
        // the bottom left pixel.
        case 6:
          sx = dy;
          sy = h - 1 - dx;
          break;
        case 7:
          sx = w - 1 - dy;
          sy = h - 1 - dx;
          break;
        // Quarter turn the other way: in the same picture, target (0,0) takes source (2,0), the
        // top right pixel.
        case 8:
          sx = w - 1 - dy;
          sy = dx;
          break;
        default:
          break;
      }
      std::memcpy(&out[(dy * dw + dx) * ch], &in[(sy * w + sx) * ch], sizeof(T) * ch);
    }
  });
  in = std::move(out);
  p.width = uint32_t(dw);
  p.height = uint32_t(dh);
}

// Maps integer samples to 0..1 by their full range; floats pass unchanged, including values
// outside it.
template <typename T>
float unit(T v) {
  if constexpr (std::is_same_v<T, uint8_t>)
    return float(v) / 255.0f;
  else if constexpr (std::is_same_v<T, uint16_t>)
    return float(v) / 65535.0f;
  else
    return v;
}

// RGBA from 1..4 channels with a per-sample conversion and the value of a missing alpha.
template <typename T, typename Out, typename Conv>
std::vector<Out> expand(const Pixels& p, Conv conv, Out opaque) {
  const auto& in = samples<T>(p);
  const size_t n = size_t(p.width) * p.height;
  const int ch = p.channels;
  std::vector<Out> out(n * 4);
  tbb::parallel_for(size_t(0), size_t(p.height), [&](size_t y) {
    for (size_t i = y * p.width; i < (y + 1) * p.width; ++i) {
      const T* s = &in[i * ch];
      Out* d = &out[i * 4];
      // One or two channels mean grey with optional alpha, so the grey value is repeated into R, G
      // and B.
      if (ch <= 2) {
        d[0] = d[1] = d[2] = conv(s[0]);
        d[3] = ch == 2 ? conv(s[1]) : opaque;
      } else {
        d[0] = conv(s[0]);
        d[1] = conv(s[1]);
        d[2] = conv(s[2]);
        d[3] = ch == 4 ? conv(s[3]) : opaque;
      }
    }
  });
  return out;
}

}  // namespace

Pixels fit_square(const Pixels& p, uint32_t max_edge) {
  Pixels out;
  out.channels = p.channels;
  out.bits = p.bits;
  out.icc = p.icc;
  out.orientation = p.orientation;
  // The target size has to be set before fit_samples, which sizes its output from it. Orientation
  // is carried over, not applied.
  std::tie(out.width, out.height) = fit_size(p.width, p.height, max_edge);
  by_depth(p, [&](auto t) { fit_samples<decltype(t)>(p, out); });
  return out;
}

void orient(Pixels& p) {
  if (p.orientation >= 2 && p.orientation <= 8)
    by_depth(p, [&](auto t) { orient_samples<decltype(t)>(p); });
  // Resetting to 1 makes a second call harmless and also clears values outside 1..8.
  p.orientation = 1;
}

std::vector<uint8_t> to_rgba8(const Pixels& p) {
  return by_depth(p, [&](auto t) {
    using T = decltype(t);
    return expand<T, uint8_t>(
        p,
        [](T v) -> uint8_t {
          // 16-bit samples are scaled with rounding: 128 gives 0 and 129 gives 1, while 65535
          // gives 255. The largest sum, 16744192, fits in 32 bits. For floats, NaN becomes 0 and
          // the clamp comes before the cast, which is undefined for values out of range.
          if constexpr (std::is_same_v<T, uint8_t>)
            return v;
          else if constexpr (std::is_same_v<T, uint16_t>)
            return uint8_t((uint32_t(v) * 255 + 32767) / 65535);
          else
            return uint8_t(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * 255.0f + 0.5f);
        },
        uint8_t(255));
  });
}

std::vector<float> to_rgba_f32(const Pixels& p) {
  return by_depth(p, [&](auto t) {
    using T = decltype(t);
    return expand<T, float>(
        p, [](T v) { return unit(v); }, 1.0f);
  });
}

}  // namespace quenlory::still
