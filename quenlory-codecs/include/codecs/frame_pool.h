// Pictures for a stream of video frames: a picture given back keeps its
// storage for the next frame, so a playing video neither allocates nor
// zero-fills a picture a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "codecs/linear_image.h"

namespace quenlory::video {

class FramePool : public std::enable_shared_from_this<FramePool> {
 public:
  // At most `keep` spare pictures' storage is held; more is freed.
  static std::shared_ptr<FramePool> make(size_t keep = 3);

  // A width x height picture whose pixels the caller overwrites whole: a
  // spare's storage when one is held (its old values left in), else new.
  LinearImage take(uint32_t width, uint32_t height);
  // The picture shared; its storage comes back to the pool when the last
  // holder lets go, or is freed when the pool is gone.
  SharedImage share(LinearImage picture);
  size_t spares() const;

 private:
  struct Made {};
  struct Held;

 public:
  FramePool(Made, size_t keep) : keep_(keep) {}

 private:
  void give_back(std::vector<float>&& pixels);

  mutable std::mutex lock_;
  std::vector<std::vector<float>> spare_;
  size_t keep_;
};

}  // namespace quenlory::video
