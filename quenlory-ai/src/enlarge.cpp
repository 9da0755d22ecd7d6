// AI enlarge: overlapping tiles through any tile runner, ramped blending at
// the blended scale, the factor's final size and the photo's colours kept.
#include "ai/enlarge.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "ai/enlarge_fix.h"

namespace quenlory::ai::enlarge {

namespace {

// Side of the model's square output tile. blend reads it at four output pixels per source pixel,
// whichever factor was asked for.
constexpr uint32_t kModelSide = 768;

// At 2x there is no lower factor to suggest, so the message then offers only a smaller picture.
std::string too_large(uint8_t factor) {
  return std::string("The enlarged photo would be larger than 100 megapixels. Choose ") +
         (factor == 2 ? "" : "2x or ") + "a smaller size first.";
}

// Weights along one axis of a blended tile: ramps of length R on the sides
// that have a neighbouring tile.
std::vector<float> ramp(Span s, uint32_t extent, uint32_t m, float R) {
  // n and R are both in blended pixels. R is 48 at m = 2 and 96 at m = 4, which is 24 source
  // pixels either way, so the seams are equally wide in the photo at both scales.
  const uint32_t n = m * s.extent;
  std::vector<float> w(n);
  for (uint32_t j = 0; j < n; ++j) {
    float v = 1.0f;
    if (float(j) < R && s.start != 0) v = std::min((float(j) + 0.5f) / R, 1.0f);
    if (float(j) + R >= float(n) && s.start + s.extent < extent)
      v = std::min(v, std::max(float(n) - float(j) - 0.5f, 0.0f) / R);
    w[j] = std::max(v, 0.001f);
  }
  return w;
}

// Turns four interleaved floats per pixel into three planes, dropping alpha. Positions past a
// span's extent repeat its last row or column, so the model gets a full tile even from a tiny
// photo.
std::vector<float> fill_tile(std::span<const float> pixels, uint32_t width, uint32_t height,
                             Span rows, Span cols) {
  constexpr size_t plane = size_t(kTile) * kTile;
  std::vector<float> tile(plane * 3);
  for (uint32_t k = 0; k < kTile; ++k) {
    const size_t y = std::min(rows.start + std::min(k, rows.extent - 1), height - 1);
    for (uint32_t l = 0; l < kTile; ++l) {
      const size_t x = std::min(cols.start + std::min(l, cols.extent - 1), width - 1);
      const float* p = &pixels[(y * width + x) * 4];
      for (size_t c = 0; c < 3; ++c)
        tile[c * plane + size_t(k) * kTile + l] = std::clamp(p[c], 0.0f, 1.0f);
    }
  }
  return tile;
}

// Running sums shared by all tiles: colour holds weight times value, and weight the total to
// divide by afterwards. width is the row length of the blended picture, not of a tile.
struct Accumulators {
  std::vector<float> colour;  // 3 per blended pixel
  std::vector<float> weight;
  uint32_t width = 0;
};

// Adds one model tile into the sums. The loops stop at m times the span's extent, so output made
// from padding is never used. Tiles overlap in acc, so calls must come one after another.
void blend(Accumulators& acc, std::span<const float> model, Span rows, Span cols, uint32_t width,
           uint32_t height, uint32_t m, float R) {
  constexpr size_t plane = size_t(kModelSide) * kModelSide;
  auto at = [&](size_t c, size_t y, size_t x) {
    return std::clamp(model[c * plane + y * kModelSide + x], 0.0f, 1.0f);
  };
  const std::vector<float> wy = ramp(rows, height, m, R), wx = ramp(cols, width, m, R);
  for (uint32_t j = 0; j < wy.size(); ++j) {
    const size_t row = size_t(m) * rows.start + j;
    for (uint32_t i = 0; i < wx.size(); ++i) {
      const float weight = wy[j] * wx[i];
      const size_t o = row * acc.width + size_t(m) * cols.start + i;
      for (size_t c = 0; c < 3; ++c) {
        // At m = 2 each blended pixel is the mean of a 2 x 2 block of the 4x output: j = 5 reads
        // rows 10 and 11. At m = 4 the output is used pixel for pixel.
        const float v = m == 2 ? (at(c, 2 * j, 2 * i) + at(c, 2 * j, 2 * i + 1) +
                                  at(c, 2 * j + 1, 2 * i) + at(c, 2 * j + 1, 2 * i + 1)) *
                                     0.25f
                               : at(c, j, i);
        acc.colour[o * 3 + c] += weight * v;
      }
      acc.weight[o] += weight;
    }
  }
}

}  // namespace

// The start is capped at last, so the final span ends exactly at the extent and overlaps its
// neighbour by more when the steps do not fit evenly. An extent no longer than kTile gives one
// span.
std::vector<Span> tile_spans(uint32_t extent) {
  std::vector<Span> spans;
  const uint32_t last = extent > kTile ? extent - kTile : 0;
  for (uint64_t offset = 0;; offset += kStep) {
    const uint32_t start = std::min(uint32_t(offset), last);
    const uint32_t length = std::min(extent - start, kTile);
    spans.push_back({start, length});
    if (start + length >= extent || offset + kStep >= extent) break;
  }
  return spans;
}

// Expects four floats per pixel in display values. Tiles are run and blended one at a time, the
// weighted sums are normalised, and the photo's colours are put back last, at the final size. Any
// tile error drops the whole result.
AiResult<Enlarged> enlarge_with(const TileRunner& run, std::span<const float> pixels,
                                uint32_t width, uint32_t height, uint8_t factor) {
  if (factor != 2 && factor != 4 && factor != 6)
    return err(AiError::message("AI enlarge makes photos 2, 4 or 6 times larger."));
  // In double, so the largest sizes cannot wrap; near the limit it is exact.
  if (double(factor) * factor * width * height > 100'000'000.0)
    return err(AiError::message(too_large(factor)));
  // Past this check every span has an extent of at least 1, which the extent - 1 in fill_tile
  // depends on.
  if (width == 0 || height == 0 || pixels.size() < size_t(width) * height * 4)
    return err(AiError::message("The picture has no pixels"));

  const uint32_t m = factor == 2 ? 2 : 4;
  const float R = factor == 2 ? 48.0f : 96.0f;
  // The 100 megapixel limit above also keeps these 32-bit products from wrapping.
  const uint32_t bw = m * width, bh = m * height;
  Accumulators acc{std::vector<float>(size_t(bw) * bh * 3, 0.0f),
                   std::vector<float>(size_t(bw) * bh, 0.0f), bw};
  const std::vector<Span> row_spans = tile_spans(height), col_spans = tile_spans(width);
  for (Span rows : row_spans)
    for (Span cols : col_spans) {
      auto out = run(fill_tile(pixels, width, height, rows, cols), kTile);
      if (!out) return err(std::move(out.error()));
      if (out->size() < kModelValues)
        return err(AiError::onnx("model gave " + std::to_string(out->size()) +
                                 " values, expected " + std::to_string(kModelValues)));
      blend(acc, out.value(), rows, cols, width, height, m, R);
    }

  // Alpha starts at 1 and stays there, since the loop below writes only the three colours.
  Enlarged result{std::vector<float>(size_t(bw) * bh * 4, 1.0f), bw, bh};
  tbb::parallel_for(uint32_t(0), bh, [&](uint32_t y) {
    for (size_t o = size_t(y) * bw; o < size_t(y + 1) * bw; ++o) {
      const float inv = 1.0f / std::max(acc.weight[o], 0.000001f);
      for (size_t c = 0; c < 3; ++c) result.pixels[o * 4 + c] = acc.colour[o * 3 + c] * inv;
    }
  });
  // Frees four floats per blended pixel before the resize and the colour step allocate their own
  // buffers.
  acc = Accumulators{};
  // 6x has no blended scale of its own: it is the 4x result stretched by 1.5. The old pixels are
  // read in full before the new vector replaces them.
  if (factor == 6) {
    result.pixels = resize_bilinear(result.pixels, bw, bh, 6 * width, 6 * height);
    result.width = 6 * width;
    result.height = 6 * height;
  }
  enlarge_fix::keep_photo(pixels, width, height, result.pixels, result.width, result.height);
  return result;
}

// Pixel centres are lined up, so the picture does not shift. Going from 4 to 6 wide, x = 0 lands
// at -0.17 and is held at 0, x = 1 lands at 0.5, halfway between the first two pixels, and x = 2
// at 1.17. The column taps are the same for every row, so they are worked out once.
std::vector<float> resize_bilinear(std::span<const float> pixels, uint32_t sw, uint32_t sh,
                                   uint32_t dw, uint32_t dh) {
  const float rx = float(sw) / float(dw), ry = float(sh) / float(dh);
  std::vector<enlarge_fix::Tap> tx(dw);
  for (uint32_t x = 0; x < dw; ++x) tx[x] = enlarge_fix::tap((float(x) + 0.5f) * rx - 0.5f, sw);
  std::vector<float> out(size_t(dw) * dh * 4);
  tbb::parallel_for(uint32_t(0), dh, [&](uint32_t y) {
    const enlarge_fix::Tap ty = enlarge_fix::tap((float(y) + 0.5f) * ry - 0.5f, sh);
    const float* r0 = &pixels[size_t(ty.i0) * sw * 4];
    const float* r1 = &pixels[size_t(ty.i1) * sw * 4];
    float* dst = &out[size_t(y) * dw * 4];
    for (uint32_t x = 0; x < dw; ++x) {
      const enlarge_fix::Tap& t = tx[x];
      for (size_t c = 0; c < 4; ++c)
        dst[x * 4 + c] = enlarge_fix::mix(ty, t, r0[t.i0 * 4 + c], r0[t.i1 * 4 + c],
                                          r1[t.i0 * 4 + c], r1[t.i1 * 4 + c]);
    }
  });
  return out;
}

}  // namespace quenlory::ai::enlarge
