// The image codec layer under the still decoder, thumbnails and probe: one
// decoder per format (JPEG, PNG, TIFF, WebP, GIF, BMP) into integer or float
// samples, plus the helpers that fit, orient and convert those samples.
#pragma once

#include <tbb/task_group.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codecs/linear_image.h"

namespace quenlory::still {

enum class Format { Jpeg, Png, Tiff, Webp, Gif, Bmp };

// Decoded samples: 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA) per pixel,
// rows from the top, in exactly one of the three sample vectors.
struct Pixels {
  uint32_t width = 0;
  uint32_t height = 0;
  int channels = 0;
  int bits = 8;  // 8, 16 or 32 (float)
  std::vector<uint8_t> u8;
  std::vector<uint16_t> u16;
  std::vector<float> f32;
  std::vector<uint8_t> icc;
  uint8_t orientation = 1;  // from the file's Exif, applied by orient()
  uint32_t full_width = 0;  // stored size when decoded at a reduced scale, else 0
  uint32_t full_height = 0;
};

// The sample vector of a depth: uint8_t, uint16_t or float.
template <typename T>
std::vector<T>& samples(Pixels& p) {
  if constexpr (std::is_same_v<T, uint8_t>)
    return p.u8;
  else if constexpr (std::is_same_v<T, uint16_t>)
    return p.u16;
  else
    return p.f32;
}

// What a decoder knows before decoding pixels.
struct Info {
  uint32_t width = 0;  // as stored, not oriented
  uint32_t height = 0;
  std::vector<uint8_t> exif;  // without the "Exif\0\0" prefix where the format has one
  std::vector<uint8_t> icc;
  uint8_t orientation = 1;
};

std::optional<Format> format_from_content(std::span<const uint8_t> head);
std::optional<Format> format_from_extension(const std::filesystem::path& path);

// The "could not determine" error of a file no decoder claims.
CodecError unknown_format();

// max_edge: a hint to decoders that can decode at a reduced size (JPEG); the
// result is never smaller than the fitted size.
// `rows_done`, when given, hears from the JPEG decoder after each run of rows:
// the picture so far (size, channels, profile and orientation set) and how
// many rows from the top are final, or kDecodeFailed just before a failed
// decode drops the picture.
constexpr uint32_t kDecodeFailed = UINT32_MAX;
using RowsDone = std::function<void(const Pixels&, uint32_t rows)>;
CodecResult<Pixels> decode_format(Format f, const std::filesystem::path& path,
                                  std::optional<uint32_t> max_edge,
                                  const RowsDone* rows_done = nullptr);
CodecResult<Info> read_info(Format f, const std::filesystem::path& path);

// Per-format decoders and header readers.
CodecResult<Pixels> decode_jpeg(std::span<const uint8_t> file, std::optional<uint32_t> max_edge,
                                const RowsDone* rows_done = nullptr);
CodecResult<Info> info_jpeg(const std::filesystem::path& path);
CodecResult<Pixels> decode_png(std::span<const uint8_t> file);
CodecResult<Info> info_png(const std::filesystem::path& path);
CodecResult<Pixels> decode_tiff(const std::filesystem::path& path);
CodecResult<Info> info_tiff(const std::filesystem::path& path);
CodecResult<Pixels> decode_webp(std::span<const uint8_t> file);
CodecResult<Info> info_webp(std::span<const uint8_t> file);
CodecResult<Pixels> decode_gif(std::span<const uint8_t> file);
CodecResult<Info> info_gif(std::span<const uint8_t> file);
CodecResult<Pixels> decode_bmp(std::span<const uint8_t> file);
CodecResult<Info> info_bmp(std::span<const uint8_t> file);

// Whole-file read; an error becomes CodecError::Io.
CodecResult<std::vector<uint8_t>> read_file(const std::filesystem::path& path);
// At most limit bytes from the start.
CodecResult<std::vector<uint8_t>> read_prefix(const std::filesystem::path& path, size_t limit);

// Target size of fitting w x h into a max_edge square (enlarging small ones).
std::pair<uint32_t, uint32_t> fit_size(uint32_t w, uint32_t h, uint32_t max_edge);
// Each source pixel contributes to one target pixel; enlarging repeats pixels.
Pixels fit_square(const Pixels& p, uint32_t max_edge);
// Apply the Exif orientation (2..8) to the samples; afterwards orientation is 1.
void orient(Pixels& p);
// RGBA 8-bit (grey spread, missing alpha 255, 16-bit scaled, floats clamped).
std::vector<uint8_t> to_rgba8(const Pixels& p);
// RGBA floats (/255, /65535, floats unchanged).
std::vector<float> to_rgba_f32(const Pixels& p);

// A picture of linear Rec.2020 RGBA floats.
LinearImage linear_image(uint32_t width, uint32_t height, std::vector<float> rgba,
                         bool floating_point, uint32_t full_width, uint32_t full_height);

// The sRGB curve at every 16-bit sample value k / 65535, which are also the
// 8-bit ones: k / 255 is the same float as 257 k / 65535.
const std::vector<float>& srgb16_curve();

// Cap on decoded pictures, against headers that claim absurd sizes.
inline constexpr uint64_t kMaxPixels = uint64_t(1) << 28;

// The Rec.709 colour `c` in Rec.2020, into p[0..2].
inline void rec709_to_rec2020(const float c[3], float* p) {
  const float* m = colour::kRec709ToRec2020;
  p[0] = m[0] * c[0] + m[1] * c[1] + m[2] * c[2];
  p[1] = m[3] * c[0] + m[4] * c[1] + m[5] * c[2];
  p[2] = m[6] * c[0] + m[7] * c[1] + m[8] * c[2];
}

// 8-bit samples without a profile to linear Rec.2020 RGBA floats: the values
// of to_rgba_f32 and the sRGB fallback, the curve from a table. Rows the JPEG
// decoder reports done are converted on the worker pool while it goes on,
// when the picture needs no shrink or turn; finish() does the rest.
// The table both use: `n` pixels of 1 to 4 channels into RGBA floats.
struct Srgb8Table {
  float unit[256], curve[256];
  Srgb8Table();
  void convert(const uint8_t* u8, int channels, size_t n, float* rgba) const;
};

class Srgb8Stream {
 public:
  Srgb8Stream(bool no_profile, std::optional<uint32_t> max_edge);
  ~Srgb8Stream();
  void rows_done(const Pixels& p, uint32_t rows);  // on the decoding thread
  std::vector<float> finish(const Pixels& p);

 private:
  void convert(const uint8_t* u8, uint32_t width, int channels, uint32_t y0, uint32_t y1);

  Srgb8Table table_;
  bool no_profile_;
  std::optional<uint32_t> max_edge_;
  enum class State { Unknown, Off, Allocating, Streaming } state_ = State::Unknown;
  std::vector<float> out_;
  std::atomic<bool> allocated_{false};
  uint32_t converted_ = 0;  // rows handed to the pool
  tbb::task_group tasks_;
};

}  // namespace quenlory::still
