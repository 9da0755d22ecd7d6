// Layered Photoshop documents: the composite, its profile and pixel layers
// with names, positions, opacity, visibility and blend modes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codecs/linear_image.h"
#include "contract/api.h"

namespace quenlory {

// Layer planes: bytes the maker writes every one of, so that they are not
// zeroed first (a single-threaded pass over hundreds of megabytes).
template <typename T>
struct DefaultInit : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = DefaultInit<U>;
  };
  using std::allocator<T>::allocator;
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0)
      ::new (static_cast<void*>(p)) U;
    else
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using PlaneBytes = std::vector<uint8_t, DefaultInit<uint8_t>>;

struct PsdLayer {
  std::string name;           // UTF-8
  std::vector<float> pixels;  // RGBA, alpha is the layer's opacity per pixel
  float opacity = 100;        // percent
  int32_t x = 0, y = 0;       // top-left corner on the canvas
  uint32_t width = 0, height = 0;
  bool visible = true;
  uint8_t blend = 0;  // index into the blend keys: 0 "norm" ... 10 "lum "
  // The file's channel data made beforehand, used in place of `pixels` when
  // not empty: alpha, red, green and blue planes of width x height samples
  // at the document's depth (`store_sample`).
  PlaneBytes planes;
};

namespace psd_out {

// Puts sample `i` of a plane at `depth` 8 or 16 (big-endian), as the writer
// converts `pixels`.
inline void store_sample(uint8_t* plane, size_t i, float v, int depth) {
  auto unit = [](float x, float top) {
    if (!(x > 0)) return 0.0f;
    return x >= 1 ? top : x * top + 0.5f;
  };
  if (depth == 16) {
    const auto s = uint16_t(unit(v, 65535.0f));
    plane[2 * i] = uint8_t(s >> 8);
    plane[2 * i + 1] = uint8_t(s);
  } else {
    plane[i] = uint8_t(unit(v, 255.0f));
  }
}

// Fits the layers to the exported size with the composite's resize,
// sharpening and (first layer only) watermark. `width`, `height` are the
// composite's size before preparation.
std::vector<PsdLayer> fit_layers(uint32_t width, uint32_t height, const ExportOptions& options,
                                 std::vector<PsdLayer> layers);

// The whole document in memory, with `xmp` (when not empty) as an image
// resource; version 2 (large document) when a side
// exceeds 30,000 pixels or the layers outgrow 32-bit section lengths. `bits` 16 gives a 16-bit
// document, anything else 8.
std::vector<uint8_t> psd_bytes(std::span<const float> rgba, uint32_t width, uint32_t height,
                               uint8_t bits, const std::optional<std::vector<uint8_t>>& icc,
                               const std::vector<PsdLayer>& layers, std::string_view xmp = {});

// The same document handed to `out` in pieces of about a megabyte.
CodecResult<void> write_psd(FILE* out, std::span<const float> rgba, uint32_t width, uint32_t height,
                            uint8_t bits, const std::optional<std::vector<uint8_t>>& icc,
                            const std::vector<PsdLayer>& layers, std::string_view xmp = {});

// A layer's planes (as `PsdLayer::planes`) made when the writer reaches
// layer `index`; any other size stops the write with an error.
using LayerPlanes = std::function<PlaneBytes(size_t index)>;

// The same document from the composite's red, green and blue planes made
// with `store_sample`, with `xmp` (when not empty) as an image resource.
// With `make`, every layer's channel data comes from it in turn, so that
// only one layer is held at a time; the layers give only their records.
CodecResult<void> write_psd_planes(FILE* out, std::span<const uint8_t> planes, uint32_t width,
                                   uint32_t height, uint8_t bits,
                                   const std::optional<std::vector<uint8_t>>& icc,
                                   const std::vector<PsdLayer>& layers, std::string_view xmp,
                                   const LayerPlanes* make = nullptr);

// Layer count, records, channel data and padding for depth 8 or 16.
std::vector<uint8_t> layer_info(const std::vector<PsdLayer>& layers, int depth, bool large = false);

}  // namespace psd_out
}  // namespace quenlory
