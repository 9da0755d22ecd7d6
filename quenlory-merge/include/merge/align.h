// Alignment of a frame to a reference of the same size by translation and an
// optional uniform scale about the centre, estimated on equalised luminance
// pyramids so that differently exposed frames compare directly.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "codecs/linear_image.h"

namespace quenlory {

// Maps (x, y) of the reference to dx + cx + scale (x - cx), dy + cy + scale (y - cy)
// with (cx, cy) the centre of the picture it is applied to.
struct Similarity {
  float scale = 1.0f;
  float dx = 0.0f;
  float dy = 0.0f;
};

// One pyramid level, row-major values; level 0 is the finest.
struct Level {
  std::vector<float> values;
  uint32_t width = 0;
  uint32_t height = 0;
};

// A merge input after alignment: the input frame itself or a warped copy.
class AlignedFrame {
 public:
  static AlignedFrame borrow(const LinearImage& frame) { return AlignedFrame(&frame, nullptr); }
  static AlignedFrame own(LinearImage warped) {
    auto p = std::make_unique<LinearImage>(std::move(warped));
    const LinearImage* raw = p.get();
    return AlignedFrame(raw, std::move(p));
  }
  const LinearImage& image() const { return *image_; }
  bool warped() const { return owned_ != nullptr; }

 private:
  AlignedFrame(const LinearImage* image, std::unique_ptr<LinearImage> owned)
      : image_(image), owned_(std::move(owned)) {}
  const LinearImage* image_;
  std::unique_ptr<LinearImage> owned_;
};

namespace align {

// Frames shifted less than this are used unwarped.
inline constexpr float kMinShift = 0.05f;

struct Scored {
  Similarity similarity;
  float score;
};

std::vector<Level> pyramid(const LinearImage& frame);
// Mean absolute difference over the samples inside B; +inf when fewer than half are.
float score(const Level& a, const Level& b, const Similarity& s, uint32_t stride);
// Lowest score wins, earlier candidates win ties; empty: identity at +inf.
Scored search(const Level& a, const Level& b, std::span<const Similarity> candidates,
              uint32_t stride);

// Transform mapping the reference onto the frame, in full-frame pixels.
Similarity estimate(const LinearImage& reference, const LinearImage& frame, bool allow_scale);
// The frame resampled into the reference's geometry.
LinearImage warp(const LinearImage& frame, const Similarity& s);
// How far the frame moves in pixels: corner movement of the scale plus translation.
float shift_of(const Similarity& s, uint32_t width, uint32_t height);

// The frame itself when its shift is below kMinShift, else the warped copy.
AlignedFrame aligned(const LinearImage& frame, const Similarity& s, float shift);

}  // namespace align
}  // namespace quenlory
