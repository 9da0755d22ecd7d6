// The one entry through which exported pictures are written: preparation
// (size, sharpening, border, watermark), output profiles and sample
// conversion, and dispatch to each format's encoder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codecs/linear_image.h"
#include "codecs/psd_out.h"
#include "contract/api.h"

// `export` is a C++ keyword, so the module's namespace is `exporter`.
namespace quenlory::exporter {

// `rgba`: display-encoded RGBA floats in the output space, rows from the
// top. The file at `path` is replaced only when writing succeeds.
// `linearize` decodes the sRGB curve for formats that store linear floats.
CodecResult<void> write_export(const std::string& path, uint32_t width, uint32_t height,
                               std::span<const float> rgba, const ExportOptions& opts,
                               bool linearize, const std::vector<PsdLayer>& layers = {});

// The same file as write_export of `rgba8` / 255 with `linearize` set: 8-bit
// display-encoded RGBA, rows `stride` bytes apart. A JPEG the options leave
// unchanged is encoded straight from the bytes, with no full-size copy.
CodecResult<void> write_export_rgba8(const std::string& path, uint32_t width, uint32_t height,
                                     std::span<const uint8_t> rgba8, size_t stride,
                                     const ExportOptions& opts);

// Fits `layers` (at the rendering's size) to the output, then writes with
// `linearize` set.
CodecResult<void> export_display_layers(const std::string& path, uint32_t width, uint32_t height,
                                        std::span<const float> rgba, const ExportOptions& opts,
                                        std::vector<PsdLayer> layers);

// A Photoshop file of composite and layers made as planes (`psd_out::store_sample`)
// for options that leave the pixels as rendered (`changes_pixels` false);
// `make` as for `psd_out::write_psd_planes`.
CodecResult<void> export_psd_planes(const std::string& path, uint32_t width, uint32_t height,
                                    std::span<const uint8_t> planes, const ExportOptions& opts,
                                    const std::vector<PsdLayer>& layers,
                                    const psd_out::LayerPlanes* make = nullptr);

// Whether size, sharpening, border or watermark change the rendered pixels.
bool changes_pixels(uint32_t width, uint32_t height, const ExportOptions& opts);

struct Prepared {
  uint32_t width = 0, height = 0;
  std::vector<float> pixels;
};
// Absent when the options change nothing.
std::optional<Prepared> prepare(uint32_t width, uint32_t height, std::span<const float> rgba,
                                const ExportOptions& opts);

// Lanczos-3, vertical pass then horizontal, every output value clamped to 0..1.
std::vector<float> resize_lanczos3(std::span<const float> rgba, uint32_t width, uint32_t height,
                                   uint32_t new_width, uint32_t new_height);

// Unsharp mask of fixed strength (3-tap Gaussian of sigma 0.8, amount 0.5).
std::vector<float> sharpen_screen(uint32_t width, uint32_t height, std::span<const float> rgba);

// Built-in profiles of the output spaces (sRGB tone curve, or linear).
std::optional<std::vector<uint8_t>> icc_profile(ExportSpace space);
std::optional<std::vector<uint8_t>> linear_icc_profile(ExportSpace space);

// Display-encoded pixels from `profile` (or the space's own profile when
// empty) into the built-in Rec.2020 profile; errors carry the format's text.
CodecResult<std::vector<float>> convert_to_rec2020(std::span<const float> rgba, ExportSpace space,
                                                   std::span<const uint8_t> profile,
                                                   ExportFormat target);

std::vector<uint8_t> to_u8_samples(std::span<const float> rgba, int channels);
std::vector<uint16_t> to_u16_samples(std::span<const float> rgba, int channels);
std::vector<uint8_t> to_rgb_f32_bytes(std::span<const float> rgba);

// Whether any alpha value lies below `below`; stops at the first one found.
bool has_transparency(std::span<const float> rgba, float below);

// Per-value rounding of the converters: clamp to 0..1, NaN to 0.
inline uint8_t sample_u8(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}
inline uint16_t sample_u16(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 65535;
  return static_cast<uint16_t>(v * 65535.0f + 0.5f);
}

// Quality in use: 0 counts as 1, above 100 as 100.
inline int quality_in_use(uint8_t q) { return q < 1 ? 1 : q > 100 ? 100 : q; }

}  // namespace quenlory::exporter
