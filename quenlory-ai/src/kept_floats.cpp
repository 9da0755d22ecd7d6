// The kept buffers: from 8 MiB on, at most 16 of them and 256 MiB
// together; a request takes the smallest that holds it without wasting
// more than a quarter of itself.
#include "kept_floats.h"

#include <algorithm>
#include <mutex>

#include "codecs/big_buffer.h"

namespace quenlory::ai {

namespace {

constexpr size_t kSmallest = (size_t(8) << 20) / sizeof(float);
constexpr size_t kKeptBuffers = 16;
constexpr size_t kKeptFloats = (size_t(256) << 20) / sizeof(float);

struct Kept {
  std::mutex mutex;
  std::vector<std::vector<float>> buffers;
  size_t floats = 0;
};

Kept& kept() {
  // Never destroyed: buffers are given back until the process ends.
  static Kept* k = new Kept;
  return *k;
}

}  // namespace

std::vector<float> take_floats(size_t n) {
  if (n >= kSmallest) {
    Kept& k = kept();
    std::unique_lock lock(k.mutex);
    auto best = k.buffers.end();
    for (auto it = k.buffers.begin(); it != k.buffers.end(); ++it) {
      const size_t cap = it->capacity();
      if (cap >= n && cap - n <= cap / 4 && (best == k.buffers.end() || cap < best->capacity()))
        best = it;
    }
    if (best != k.buffers.end()) {
      std::vector<float> out = std::move(*best);
      k.buffers.erase(best);
      k.floats -= out.capacity();
      lock.unlock();
      out.resize(n);
      return out;
    }
  }
  return big_zeroed(n);
}

void keep_floats(std::vector<float>&& buffer) {
  std::vector<float> given = std::move(buffer);
  if (given.capacity() < kSmallest || given.capacity() > kKeptFloats) return;
  std::vector<std::vector<float>> dropped;
  Kept& k = kept();
  std::lock_guard lock(k.mutex);
  k.floats += given.capacity();
  k.buffers.push_back(std::move(given));
  while (k.buffers.size() > kKeptBuffers || k.floats > kKeptFloats) {
    auto smallest =
        std::min_element(k.buffers.begin(), k.buffers.end(),
                         [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
    k.floats -= smallest->capacity();
    dropped.push_back(std::move(*smallest));
    k.buffers.erase(smallest);
  }
}

size_t kept_float_bytes() {
  Kept& k = kept();
  std::lock_guard lock(k.mutex);
  return k.floats * sizeof(float);
}

}  // namespace quenlory::ai
