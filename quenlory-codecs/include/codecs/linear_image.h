// The decoded picture every part of the program exchanges with the codecs,
// the codecs' one error type, and the 8-bit picture of thumbnails.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contract/result.h"

namespace quenlory {

// RGBA 32-bit floats, rows from the top, linear Rec.2020 with a D65 white,
// straight alpha. Colour values may be negative or above 1.
struct LinearImage {
  std::vector<float> pixels;
  std::string camera;                   // "Make Model" of a RAW file, else empty
  std::optional<float> as_shot_kelvin;  // RAW only, a multiple of 10 K
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t full_width = 0;  // size of the whole picture before any decode-time shrink
  uint32_t full_height = 0;
  bool scene_referred = false;  // RAW and floating-point sources: shown through the filmic curve

  // Display encoding: width * height * 4 bytes of sRGB-encoded RGBA.
  std::vector<uint8_t> to_srgb_u8() const;
  // Box-filter shrink so that the longer side is at most max_edge (0: a copy).
  LinearImage resize_max_edge(uint32_t max_edge) const;
};

// Decoded pictures are shared between threads by reference count.
using SharedImage = std::shared_ptr<const LinearImage>;

struct CodecError {
  enum class Kind { Io, Image, Raw, Unsupported };
  Kind kind = Kind::Unsupported;
  std::string message;

  static CodecError io(std::string m) { return {Kind::Io, std::move(m)}; }
  static CodecError image(std::string m) { return {Kind::Image, std::move(m)}; }
  static CodecError raw(std::string m) { return {Kind::Raw, std::move(m)}; }
  static CodecError unsupported(std::string m) { return {Kind::Unsupported, std::move(m)}; }

  // The user-facing text: "io error: ...", "image error: ...",
  // "raw decode error: ..." or "unsupported format: ...".
  std::string text() const;
};

template <typename T>
using CodecResult = Result<T, CodecError>;

// 8-bit sRGB RGBA, straight alpha, rows from the top.
struct Rgba8Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> bytes;
};

namespace colour {
// Linear Rec.709 to linear Rec.2020, and its inverse (row-major 3x3).
inline constexpr float kRec709ToRec2020[9] = {0.6274039f, 0.329283f,  0.0433131f,
                                              0.0690973f, 0.9195404f, 0.0113623f,
                                              0.0163914f, 0.0880133f, 0.8955953f};
inline constexpr float kRec2020ToRec709[9] = {1.6604910f,  -0.5876411f, -0.0728499f,
                                              -0.1245505f, 1.1328999f,  -0.0083494f,
                                              -0.0181508f, -0.1005789f, 1.1187297f};
// x (2.51 x + 0.03) / (x (2.43 x + 0.59) + 0.14), with x clamped at 0 (NaN -> 0).
float filmic(float x);
// sRGB transfer on the magnitude, sign kept.
float srgb_encode(float v);
float srgb_decode(float v);
}  // namespace colour

}  // namespace quenlory
