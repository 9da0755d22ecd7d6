// LinearImage's display encoding and box shrink, and CodecError's text.
#include "codecs/linear_image.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/big_buffer.h"

namespace quenlory {

// Converts linear float RGBA pictures to 8-bit sRGB, shrinks them by averaging boxes of source
// pixels, and gives codec errors a prefixed text. to_srgb_u8 takes each pixel through the colour
// matrix, then the filmic curve if the picture is scene-referred, then srgb_encode and to_byte.
// resize_max_edge leaves its source alone and returns a new picture. Both split their work over
// TBB tasks that write separate parts of the output, so they need no locks.
std::string CodecError::text() const {
  switch (kind) {
    case Kind::Io:
      return "io error: " + message;
    case Kind::Image:
      return "image error: " + message;
    case Kind::Raw:
      return "raw decode error: " + message;
    case Kind::Unsupported:
      break;
  }
  return "unsupported format: " + message;
}

namespace colour {

float filmic(float x) {
  // Written as a negated test so that NaN becomes 0 along with the negatives.
  if (!(x > 0.0f)) x = 0.0f;
  // Maps 0 to 0 and 1 to about 0.80. Large inputs level off near 2.51 / 2.43 = 1.03, slightly
  // above 1, so to_byte still has to clamp.
  return x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f);
}

float srgb_encode(float v) {
  // The curve is applied to the magnitude and the sign put back afterwards, as pow gives NaN for a
  // negative base with a fractional exponent.
  float a = std::fabs(v);
  float e = a <= 0.0031308f ? 12.92f * a : 1.055f * std::pow(a, 0.4166667f) - 0.055f;
  return v < 0.0f ? -e : e;
}

float srgb_decode(float v) {
  float a = std::fabs(v);
  float d = a <= 0.04045f ? a / 12.92f : std::pow((a + 0.055f) / 1.055f, 2.4f);
  return v < 0.0f ? -d : d;
}

}  // namespace colour

namespace {

uint8_t to_byte(float v) {
  if (!(v > 0.0f)) return 0;  // negative and NaN
  if (v > 1.0f) v = 1.0f;
  // Adding a half makes the cast round to nearest: 0.5 becomes 128. For v = 1 the sum is 255.5,
  // which the next line turns into 255.
  float s = v * 255.0f + 0.5f;
  return s >= 255.0f ? 255 : static_cast<uint8_t>(s);
}

}  // namespace

std::vector<uint8_t> LinearImage::to_srgb_u8() const {
  // Widened before multiplying, so the pixel count does not wrap at 32 bits.
  const size_t n = size_t(width) * height;
  std::vector<uint8_t> out(n * 4, 0);
  const float* m = colour::kRec2020ToRec709;
  const bool filmic = scene_referred;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 4096),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t i = r.begin(); i < r.end(); ++i) {
                        const float* p = &pixels[i * 4];
                        float rgb[3] = {m[0] * p[0] + m[1] * p[1] + m[2] * p[2],
                                        m[3] * p[0] + m[4] * p[1] + m[5] * p[2],
                                        m[6] * p[0] + m[7] * p[1] + m[8] * p[2]};
                        for (int c = 0; c < 3; ++c) {
                          float v = filmic ? colour::filmic(rgb[c]) : rgb[c];
                          out[i * 4 + c] = to_byte(colour::srgb_encode(v));
                        }
                        // Alpha is only scaled; the matrix, the filmic curve and the sRGB encoding
                        // are for colour.
                        out[i * 4 + 3] = to_byte(p[3]);
                      }
                    });
  return out;
}

LinearImage LinearImage::resize_max_edge(uint32_t max_edge) const {
  const uint32_t longer = std::max(width, height);
  // Zero means no limit, and a picture is never enlarged; both cases return a full copy.
  if (max_edge == 0 || max_edge >= longer) return *this;

  const float f = float(max_edge) / float(longer);
  // A thin picture keeps at least one pixel: 4000 by 3 shrunk to 100 would otherwise round to a
  // height of 0.
  const uint32_t nw = std::max<uint32_t>(uint32_t(std::round(f * float(width))), 1);
  const uint32_t nh = std::max<uint32_t>(uint32_t(std::round(f * float(height))), 1);
  const float sx = float(width) / float(nw);
  const float sy = float(height) / float(nh);

  LinearImage out;
  out.camera = camera;
  out.as_shot_kelvin = as_shot_kelvin;
  out.full_width = full_width;
  out.full_height = full_height;
  out.scene_referred = scene_referred;
  out.width = nw;
  out.height = nh;
  out.pixels = big_zeroed(size_t(nw) * nh * 4);

  auto span = [](uint32_t i, float s, uint32_t limit) {
    // Boxes take whole pixels and may overlap: five columns shrunk to three give [0,2), [1,4) and
    // [3,5). The limit stops a product rounded upwards from reaching past the last pixel.
    uint32_t lo = uint32_t(std::floor(float(i) * s));
    uint32_t hi = uint32_t(std::ceil(float(i + 1) * s));
    hi = std::min(std::max(hi, lo + 1), limit);
    return std::pair{lo, hi};
  };
  std::vector<std::pair<uint32_t, uint32_t>> columns(nw);
  for (uint32_t x = 0; x < nw; ++x) columns[x] = span(x, sx, width);

  // Each output row sums its source rows across first, then down: a box's
  // sum of floats is the same in double either way. A pixel's four values
  // go through as one vector.
  using Floats4 = float __attribute__((vector_size(16)));
  using Doubles4 = double __attribute__((vector_size(32)));
  tbb::parallel_for(
      tbb::blocked_range<uint32_t>(0, nh), [&](const tbb::blocked_range<uint32_t>& r) {
        std::vector<Doubles4> acc(nw);
        for (uint32_t y = r.begin(); y < r.end(); ++y) {
          auto [y0, y1] = span(y, sy, height);
          // acc is reused for each row of the task, so the previous row's sums must go first.
          std::fill(acc.begin(), acc.end(), Doubles4{0, 0, 0, 0});
          for (uint32_t yy = y0; yy < y1; ++yy) {
            const float* row = &pixels[(size_t(yy) * width) * 4];
            for (uint32_t x = 0; x < nw; ++x) {
              Doubles4 across = {0, 0, 0, 0};
              for (uint32_t xx = columns[x].first; xx < columns[x].second; ++xx) {
                Floats4 p;
                // Copied rather than loaded through a vector pointer, which would demand 16-byte
                // alignment of the pixel.
                std::memcpy(&p, &row[xx * 4], sizeof p);
                across += __builtin_convertvector(p, Doubles4);
              }
              acc[x] += across;
            }
          }
          float* o = &out.pixels[size_t(y) * nw * 4];
          for (uint32_t x = 0; x < nw; ++x) {
            // Worked out for each box because sizes differ; the three boxes in the example above
            // are 2, 3 and 2 wide.
            const double count = double(y1 - y0) * double(columns[x].second - columns[x].first);
            const Floats4 q = __builtin_convertvector(acc[x] / count, Floats4);
            std::memcpy(&o[x * 4], &q, sizeof q);
          }
        }
      });
  return out;
}

}  // namespace quenlory
