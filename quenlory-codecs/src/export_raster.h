// JPEG, PNG and TIFF encoders of the export writer, through libjpeg, libpng
// and libtiff. Errors are the libraries' texts.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/linear_image.h"

namespace quenlory::exporter {

using Icc = std::optional<std::vector<uint8_t>>;

// A non-empty `xmp` packet goes into its own segment after the JFIF header.
CodecResult<void> encode_jpeg(FILE* out, std::span<const float> rgba, uint32_t width,
                              uint32_t height, int quality, const Icc& icc,
                              std::span<const uint8_t> exif, std::string_view xmp = {});
// The same from 8-bit RGBA rows `stride` bytes apart, alpha dropped.
CodecResult<void> encode_jpeg_rgba8(FILE* out, const uint8_t* rgba8, size_t stride, uint32_t width,
                                    uint32_t height, int quality, const Icc& icc,
                                    std::span<const uint8_t> exif, std::string_view xmp = {});
// 8-bit samples (3 channels RGB, 1 channel grey) straight to JPEG bytes.
CodecResult<std::vector<uint8_t>> jpeg_bytes(const uint8_t* samples, int channels, uint32_t width,
                                             uint32_t height, int quality, const Icc& icc,
                                             std::span<const uint8_t> exif);
CodecResult<void> encode_png(FILE* out, std::span<const float> rgba, uint32_t width,
                             uint32_t height, bool sixteen, const Icc& icc,
                             std::span<const uint8_t> exif);
// 16-bit RGBA samples in machine order, without profile or Exif.
CodecResult<void> encode_png_rgba16(FILE* out, const uint16_t* samples, uint32_t width,
                                    uint32_t height);
// Any PNG as 16-bit RGBA samples (grey expanded, alpha 65535 when missing).
struct Rgba16 {
  uint32_t width = 0, height = 0;
  std::vector<uint16_t> samples;
};
CodecResult<Rgba16> read_png_rgba16(const std::string& path);
// Creates the folder with its parents, then writes the samples through a temporary file.
CodecResult<void> save_png_rgba16(const std::string& path, const uint16_t* samples, uint32_t width,
                                  uint32_t height);

// Opens `path` itself; 32-bit float RGB when `float32`, else 16-bit RGB.
CodecResult<void> encode_tiff(const std::string& path, std::span<const float> rgba, uint32_t width,
                              uint32_t height, bool float32, const Icc& icc);

}  // namespace quenlory::exporter
