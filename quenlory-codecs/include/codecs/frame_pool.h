// Pictures for a stream of video frames: a picture given back keeps its
// storage for the next frame, so a playing video neither allocates nor
// zero-fills a picture a frame; frames are converted on a few threads of
// their own, leaving the rest to ffmpeg's decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include <tbb/task_arena.h>

#include "codecs/linear_image.h"
#include "codecs/video.h"

namespace quenlory::video {

class FramePool : public std::enable_shared_from_this<FramePool> {
 public:
  // At most `keep` spare pictures' storage is held; more is freed.
  static std::shared_ptr<FramePool> make(size_t keep = 3, int threads = kThreads);

  // A width x height picture whose pixels the caller overwrites whole: a
  // spare's storage when one is held (its old values left in), else new.
  LinearImage take(uint32_t width, uint32_t height);
  // The picture shared; its storage comes back to the pool when the last
  // holder lets go, or is freed when the pool is gone.
  SharedImage share(LinearImage picture);
  // A frame's 4:2:0 planes converted into a taken picture, shared.
  SharedImage convert_yuv420(uint32_t width, uint32_t height, std::span<const uint8_t> yuv,
                             const YuvLayout& layout);
  size_t spares() const;

  // A 1280-pixel frame converts in well under a frame's time on these.
  static constexpr int kThreads = 6;

 private:
  struct Made {};
  struct Held;

 public:
  FramePool(Made, size_t keep, int threads) : arena_(threads), keep_(keep) {}

 private:
  void give_back(std::vector<float>&& pixels);

  tbb::task_arena arena_;
  mutable std::mutex lock_;
  std::vector<std::vector<float>> spare_;
  size_t keep_;
};

}  // namespace quenlory::video
