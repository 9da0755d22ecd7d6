// The storage is reserved untouched and marked for huge pages; a zeroed
// buffer's pages are made present by every core at once, then zeroed. Large
// buffers given back are cleared and handed out again.
#include "codecs/big_buffer.h"

#include <sys/mman.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace quenlory {

namespace {

// Marks the whole huge pages inside [data, data + n) for huge pages and,
// when asked, makes them present.
void prepare_pages(float* data, size_t n, bool populate) {
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  const uintptr_t begin = (uintptr_t(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = uintptr_t(data + n) & ~(kHuge - 1);
  // Only hints: without huge pages the buffer is an ordinary one, and
  // without the populate advice its pages come at the first write.
  if (end <= begin) return;
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  if (populate) populate_pages(reinterpret_cast<void*>(begin), end - begin);
}

// Buffers given back: picture-sized ones, which malloc maps anew at every
// request from 32 MiB on and which are otherwise cleared on one thread.
constexpr size_t kKeptFrom = (size_t(24) << 20) / sizeof(float);
constexpr size_t kKeptBuffers = 4;
constexpr size_t kKeptFloats = (size_t(256) << 20) / sizeof(float);

struct Kept {
  std::mutex mutex;
  std::vector<std::vector<float>> buffers;
  size_t floats = 0;
};

Kept& kept() {
  // Never destroyed: buffers may be given back until the process ends.
  static Kept* k = new Kept;
  return *k;
}

// The smallest kept buffer that holds n floats without leaving more than a
// quarter of itself unused, taken out; empty when none.
std::vector<float> take_kept(size_t n) {
  Kept& k = kept();
  std::lock_guard lock(k.mutex);
  auto best = k.buffers.end();
  for (auto it = k.buffers.begin(); it != k.buffers.end(); ++it) {
    const size_t cap = it->capacity();
    if (cap >= n && cap - n <= cap / 4 && (best == k.buffers.end() || cap < best->capacity()))
      best = it;
  }
  if (best == k.buffers.end()) return {};
  std::vector<float> out = std::move(*best);
  k.buffers.erase(best);
  k.floats -= out.capacity();
  return out;
}

}  // namespace

std::vector<float> big_zeroed(size_t n) {
  if (n > kKeptFrom) {
    std::vector<float> v = take_kept(n);
    if (v.capacity() >= n) {
      // The pages are present: clearing them on every core is far cheaper
      // than fresh ones.
      v.resize(std::min(v.size(), n));
      tbb::parallel_for(
          tbb::blocked_range<size_t>(0, v.size(), size_t(1) << 20),
          [&](const auto& r) { std::fill(v.data() + r.begin(), v.data() + r.end(), 0.0f); });
      v.resize(n);
      return v;
    }
  }
  std::vector<float> v;
  v.reserve(n);
  prepare_pages(v.data(), n, true);
  v.resize(n);
  return v;
}

void give_back_big(std::vector<float>&& buffer) {
  std::vector<float> given = std::move(buffer);
  if (given.capacity() <= kKeptFrom || given.capacity() > kKeptFloats) return;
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

size_t kept_big_bytes() {
  Kept& k = kept();
  std::lock_guard lock(k.mutex);
  return k.floats * sizeof(float);
}

std::unique_ptr<float[]> big_floats(size_t n) {
  auto p = std::make_unique_for_overwrite<float[]>(n);
  prepare_pages(p.get(), n, false);
  return p;
}

void populate_pages(void* data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  // The kernel clears each page it hands out: in slices of 8 MiB, that work
  // is shared out instead of falling on the first writer's thread.
  constexpr uintptr_t kPage = 4096, kSlice = uintptr_t(8) << 20;
  const uintptr_t begin = (uintptr_t(data) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (uintptr_t(data) + bytes) & ~(kPage - 1);
  if (end < begin + 2 * kSlice) return;
  tbb::parallel_for(uintptr_t(0), (end - begin + kSlice - 1) / kSlice, [&](uintptr_t k) {
    const uintptr_t at = begin + k * kSlice;
    ::madvise(reinterpret_cast<void*>(at), std::min(kSlice, end - at), MADV_POPULATE_WRITE);
  });
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace quenlory
