// AI colorize: ddcolor-tiny.onnx proposes Lab a and b from the lightness at
// 512 x 512; each pixel keeps its own lightness.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "ai/restore.h"
#include "ai/sessions.h"
#include "codecs/linear_image.h"
#include "ort.h"

namespace quenlory::ai {

namespace {
// Side of the square the model reads and of each plane it returns. The literals 511 and 510 in
// merge_colors are this side minus one and minus two, so they have to change together with it.
constexpr uint32_t kSide = 512;

// The clamp keeps the result within 0 to 1 when a Lab colour falls outside what sRGB can show. For
// example, 0.5 encodes to about 0.735.
float encode(float y) {
  y = std::clamp(y, 0.0f, 1.0f);
  return y <= 0.0031308f ? y * 12.92f : 1.055f * std::pow(y, 1.0f / 2.4f) - 0.055f;
}
float decode(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
// Undoes the curve merge_colors applies to luminance. Both branches give about 0.008856 at the
// threshold, so there is no jump there.
float lab_inverse(float t) { return t > 0.20689654f ? t * t * t : (t - 0.13793103f) / 7.787037f; }
}  // namespace

namespace restore {

// The weights apply to linear light, so each channel is decoded before the sum. Values after the
// last full triple are ignored.
std::vector<float> linear_luminance(std::span<const float> rgb) {
  const size_t n = rgb.size() / 3;
  std::vector<float> y(n);
  tbb::parallel_for(size_t(0), n, [&](size_t i) {
    y[i] = 0.2126f * decode(rgb[i * 3]) + 0.7152f * decode(rgb[i * 3 + 1]) +
           0.0722f * decode(rgb[i * 3 + 2]);
  });
  return y;
}

// Goes from Lab to XYZ scaled by the D65 white point, then through the sRGB matrix. With a and b
// at 0 the three channels come out practically equal, so l = 100 gives white.
std::array<float, 3> lab_to_srgb(float l, float a, float b) {
  const float fy = (l + 16.0f) / 116.0f, fx = fy + a / 500.0f, fz = fy - b / 200.0f;
  const float x = 0.95047f * lab_inverse(fx), y = lab_inverse(fy), z = 1.08883f * lab_inverse(fz);
  const float r = 3.2404542f * x - 1.5371385f * y - 0.4985314f * z;
  const float g = -0.969266f * x + 1.8760108f * y + 0.041556f * z;
  const float bl = 0.0556434f * x - 0.2040259f * y + 1.0572252f * z;
  return {encode(r), encode(g), encode(bl)};
}

// Overwrites rgb using lightness from the separate luminance buffer. The planes must hold all of a
// followed by all of b, each kSide squared long. Each row task writes its own pixels, so no
// locking is needed.
void merge_colors(std::span<float> rgb, uint32_t width, uint32_t height,
                  std::span<const float> luminance, std::span<const float> planes) {
  const size_t plane = size_t(kSide) * kSide;
  tbb::parallel_for(uint32_t(0), height, [&](uint32_t y) {
    // Maps the row into plane coordinates: at height 1024, row 4 gives 2 - 0.5 = 1.5, an even
    // blend of plane rows 1 and 2.
    const float oy = std::clamp(float(y) * kSide / float(height) - 0.5f, 0.0f, 511.0f);
    // Stopping at 510 keeps y0 + 1 inside the plane. At oy = 511 the fraction becomes 1, so the
    // last row is used in full.
    const uint32_t y0 = std::min(uint32_t(oy), 510u);
    const float fy = oy - float(y0);
    for (uint32_t x = 0; x < width; ++x) {
      const float ox = std::clamp(float(x) * kSide / float(width) - 0.5f, 0.0f, 511.0f);
      const uint32_t x0 = std::min(uint32_t(ox), 510u);
      const float fx = ox - float(x0);
      auto at = [&](size_t p) {
        auto v = [&](uint32_t yy, uint32_t xx) {
          return planes[p * plane + size_t(yy) * kSide + xx];
        };
        return (1 - fy) * ((1 - fx) * v(y0, x0) + fx * v(y0, x0 + 1)) +
               fy * ((1 - fx) * v(y0 + 1, x0) + fx * v(y0 + 1, x0 + 1));
      };
      const size_t i = size_t(y) * width + x;
      const float yl = luminance[i];
      // Forward Lab curve. Black gives 0.13793103, which the next step turns into a lightness of
      // 0.
      const float f = yl > 0.008856452f ? std::cbrt(yl) : 7.787037f * yl + 0.13793103f;
      const std::array<float, 3> c = lab_to_srgb(116.0f * f - 16.0f, at(0), at(1));
      for (int k = 0; k < 3; ++k) rgb[i * 3 + k] = c[k];
    }
  });
}

}  // namespace restore

// The picture is written only by the final merge, so every error return leaves rgb as it was.
AiResult<void> AiRuntime::colorize(std::span<float> rgb, uint32_t width, uint32_t height) const {
  constexpr const char* kModel = "ddcolor-tiny.onnx";
  if (!can_run(kModel)) return err(AiError::missing_model(kModel));
  const size_t plane = size_t(kSide) * kSide;
  if (width == 0 || height == 0 || rgb.size() < size_t(width) * height * 3)
    return err(AiError::message("The picture has no pixels"));
  const std::vector<float> luminance = restore::linear_luminance(rgb);
  std::vector<float> input(3 * plane);
  for (uint32_t i = 0; i < kSide; ++i)
    for (uint32_t j = 0; j < kSide; ++j) {
      // Nearest-sample shrink that ignores the aspect ratio. Multiplying first keeps precision,
      // and the index stays in range: width 2000 and j = 511 give 1996.
      const size_t sx = size_t(j) * width / kSide, sy = size_t(i) * height / kSide;
      // The same encoded lightness fills all three channels, so the model sees a grey picture.
      const float y = encode(luminance[sy * width + sx]);
      for (int c = 0; c < 3; ++c) input[c * plane + size_t(i) * kSide + j] = y;
    }
  auto session = sessions::open_session(model_path(kModel), 4, false);
  if (!session) return err(std::move(session.error()));
  const std::array<int64_t, 4> shape = {1, 3, kSide, kSide};
  auto tensor = ort::tensor_f32(shape, input);
  if (!tensor) return err(std::move(tensor.error()));
  auto out = ort::run_first(session->get(), std::string("input"), tensor->get());
  if (!out) return err(std::move(out.error()));
  // merge_colors reads both planes without bounds checks, so at least 524288 values must be there.
  if (out->values.size() < 2 * plane)
    return err(AiError::onnx("model gave " + std::to_string(out->values.size()) +
                             " values, expected " + std::to_string(2 * plane)));
  restore::merge_colors(rgb, width, height, luminance, out->values);
  return {};
}

}  // namespace quenlory::ai
