// Layered Photoshop documents: the composite, its profile and pixel layers
// with names, positions, opacity, visibility and blend modes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codecs/linear_image.h"
#include "contract/api.h"

namespace quenlory {

struct PsdLayer {
  std::string name;           // UTF-8
  std::vector<float> pixels;  // RGBA, alpha is the layer's opacity per pixel
  float opacity = 100;        // percent
  int32_t x = 0, y = 0;       // top-left corner on the canvas
  uint32_t width = 0, height = 0;
  bool visible = true;
  uint8_t blend = 0;  // index into the blend keys: 0 "norm" ... 10 "lum "
};

namespace psd_out {

// Fits the layers to the exported size with the composite's resize,
// sharpening and (first layer only) watermark. `width`, `height` are the
// composite's size before preparation.
std::vector<PsdLayer> fit_layers(uint32_t width, uint32_t height, const ExportOptions& options,
                                 std::vector<PsdLayer> layers);

// The whole document in memory; version 2 (large document) when a side
// exceeds 30,000 pixels or the layers outgrow 32-bit section lengths. `bits` 16 gives a 16-bit
// document, anything else 8.
std::vector<uint8_t> psd_bytes(std::span<const float> rgba, uint32_t width, uint32_t height,
                               uint8_t bits, const std::optional<std::vector<uint8_t>>& icc,
                               const std::vector<PsdLayer>& layers);

// The same document handed to `out` in pieces of about a megabyte.
CodecResult<void> write_psd(FILE* out, std::span<const float> rgba, uint32_t width, uint32_t height,
                            uint8_t bits, const std::optional<std::vector<uint8_t>>& icc,
                            const std::vector<PsdLayer>& layers);

// Layer count, records, channel data and padding for depth 8 or 16.
std::vector<uint8_t> layer_info(const std::vector<PsdLayer>& layers, int depth, bool large = false);

}  // namespace psd_out
}  // namespace quenlory
