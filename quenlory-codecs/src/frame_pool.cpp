// The frame pool: spare storage handed out again, newest first.
#include "codecs/frame_pool.h"

#include <algorithm>

namespace quenlory::video {

// A shared picture with the way back of its storage.
struct FramePool::Held {
  LinearImage picture;
  std::weak_ptr<FramePool> pool;
  ~Held() {
    if (auto back = pool.lock()) back->give_back(std::move(picture.pixels));
  }
};

std::shared_ptr<FramePool> FramePool::make(size_t keep, int threads) {
  return std::make_shared<FramePool>(Made{}, keep, std::max(threads, 1));
}

LinearImage FramePool::take(uint32_t width, uint32_t height) {
  const size_t count = size_t(width) * height * 4;
  LinearImage im;
  {
    std::lock_guard g(lock_);
    // The newest spare of a fitting capacity is the likeliest still in cache.
    for (auto it = spare_.rbegin(); it != spare_.rend(); ++it)
      if (it->capacity() >= count) {
        im.pixels = std::move(*it);
        spare_.erase(std::next(it).base());
        break;
      }
  }
  // A spare of the same size keeps its values: nothing is filled.
  im.pixels.resize(count);
  im.width = im.full_width = width;
  im.height = im.full_height = height;
  return im;
}

SharedImage FramePool::share(LinearImage picture) {
  auto held = std::make_shared<Held>();
  held->picture = std::move(picture);
  held->pool = weak_from_this();
  return SharedImage(held, &held->picture);
}

SharedImage FramePool::convert_yuv420(uint32_t width, uint32_t height, std::span<const uint8_t> yuv,
                                      const YuvLayout& layout) {
  LinearImage picture = take(width, height);
  arena_.execute([&] { linear_from_yuv420(width, height, yuv, layout, picture); });
  return share(std::move(picture));
}

size_t FramePool::spares() const {
  std::lock_guard g(lock_);
  return spare_.size();
}

void FramePool::give_back(std::vector<float>&& pixels) {
  if (pixels.capacity() == 0) return;
  std::vector<float> dropped;  // freed outside the lock
  std::lock_guard g(lock_);
  if (spare_.size() >= keep_) {
    dropped = std::move(spare_.front());
    spare_.erase(spare_.begin());
  }
  spare_.push_back(std::move(pixels));
}

}  // namespace quenlory::video
