// A model's intermediate tensors can be larger than the picture it reads
// (150 class planes of 512 x 512 are 157 MB); taken from malloc they come
// as fresh 4 KiB pages at every run, tens of thousands of page faults.
// Blocks from 8 MiB on are mapped here, and a freed one is kept for the
// next run, which asks for the same sizes again: its pages are faulted in
// and cleared once. They are plain pages: a fresh huge page can make the
// first run wait for the kernel to compact memory, several times what the
// faults of plain pages cost; and marking a kept block's pages free for
// the kernel to take costs a walk over all of them at every run.
#include "big_allocator.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <vector>

#include "ort.h"

namespace quenlory::ai::ort {

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kHuge = size_t(2) << 20;
constexpr size_t kBig = size_t(8) << 20;
// The processor's vector code wants 64-byte aligned tensors; every block
// starts 64 bytes after its header.
constexpr size_t kAlign = 64;

// Kept blocks: at most this many, of at most this many bytes together.
constexpr size_t kKeptBlocks = 8;
constexpr size_t kKeptBytes = size_t(512) << 20;

// What freeing a block needs, just before it.
struct Header {
  void* base;       // malloc's block, or the mapping
  size_t mapped;    // the mapping's length; 0 for malloc's blocks
  size_t capacity;  // the bytes a mapped block can hold
};
static_assert(sizeof(Header) <= kAlign);

Header* header_of(void* block) {
  return reinterpret_cast<Header*>(static_cast<char*>(block) - kAlign);
}

// A block whose data starts on a 2 MiB boundary, its header on the page
// before.
void* map_block(size_t size) {
  const size_t length = (size + kHuge - 1) / kHuge * kHuge;
  const size_t reserved = length + 2 * kHuge;
  void* raw = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t begin = uintptr_t(raw), end = begin + reserved;
  const uintptr_t data = (begin + kPage + kHuge - 1) & ~uintptr_t(kHuge - 1);
  const uintptr_t first = data - kPage, last = data + length;
  if (first > begin) ::munmap(raw, first - begin);
  if (end > last) ::munmap(reinterpret_cast<void*>(last), end - last);
  void* block = reinterpret_cast<void*>(data);
  *header_of(block) = {reinterpret_cast<void*>(first), last - first, length};
  return block;
}

// The freed mapped blocks kept for reuse.
struct Kept {
  std::mutex mutex;
  std::vector<void*> blocks;
  size_t bytes = 0;
};
Kept& kept() {
  // Never destroyed: sessions released at exit still free through it.
  static Kept* k = new Kept;
  return *k;
}

// The smallest kept block that holds `size` bytes without wasting more
// than a quarter of itself, taken out of the kept ones; null when none.
void* take_kept(size_t size) {
  Kept& k = kept();
  std::lock_guard lock(k.mutex);
  auto best = k.blocks.end();
  for (auto it = k.blocks.begin(); it != k.blocks.end(); ++it) {
    const size_t cap = header_of(*it)->capacity;
    if (cap >= size && cap - size <= cap / 4 &&
        (best == k.blocks.end() || cap < header_of(*best)->capacity))
      best = it;
  }
  if (best == k.blocks.end()) return nullptr;
  void* block = *best;
  k.bytes -= header_of(block)->capacity;
  k.blocks.erase(best);
  return block;
}

// Keeps a freed mapped block; when that is more than may be kept, the
// smallest kept ones are unmapped: the largest cost the most to fault in.
void keep_or_unmap(void* block) {
  const Header h = *header_of(block);
  if (h.capacity > kKeptBytes) {
    ::munmap(h.base, h.mapped);
    return;
  }
  std::vector<void*> dropped;
  {
    Kept& k = kept();
    std::lock_guard lock(k.mutex);
    k.blocks.push_back(block);
    k.bytes += h.capacity;
    while (k.blocks.size() > kKeptBlocks || k.bytes > kKeptBytes) {
      auto smallest = std::min_element(k.blocks.begin(), k.blocks.end(), [](void* a, void* b) {
        return header_of(a)->capacity < header_of(b)->capacity;
      });
      k.bytes -= header_of(*smallest)->capacity;
      dropped.push_back(*smallest);
      k.blocks.erase(smallest);
    }
  }
  for (void* d : dropped) {
    const Header dh = *header_of(d);
    ::munmap(dh.base, dh.mapped);
  }
}

void* ORT_API_CALL alloc(OrtAllocator*, size_t size) {
  // A size no machine can give (from a broken model) fails instead of
  // wrapping around in the rounding below.
  if (size > std::numeric_limits<size_t>::max() / 2) return nullptr;
  if (size >= kBig) {
    if (void* block = take_kept(size)) return block;
    return map_block(size);
  }
  void* base = nullptr;
  if (::posix_memalign(&base, kAlign, size + kAlign) != 0) return nullptr;
  void* block = static_cast<char*>(base) + kAlign;
  *header_of(block) = {base, 0, 0};
  return block;
}

void ORT_API_CALL release(OrtAllocator*, void* block) {
  if (!block) return;
  const Header h = *header_of(block);
  if (h.mapped)
    keep_or_unmap(block);
  else
    std::free(h.base);
}

// Set once before the allocator is registered.
OrtMemoryInfo* g_info = nullptr;

const OrtMemoryInfo* ORT_API_CALL info_of(const OrtAllocator*) { return g_info; }

bool register_once() {
  const OrtApi* ort = api();
  if (!ort || !env()) return false;
  if (OrtStatus* st = ort->CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &g_info)) {
    ort->ReleaseStatus(st);
    return false;
  }
  if (OrtStatus* st = ort->RegisterAllocator(env(), big_allocator())) {
    ort->ReleaseStatus(st);
    return false;
  }
  return true;
}

}  // namespace

OrtAllocator* big_allocator() {
  // Plain data, never destroyed: sessions released at exit still free
  // through it.
  static OrtAllocator allocator = [] {
    OrtAllocator a{};
    a.version = kApiVersion;
    a.Alloc = alloc;
    a.Free = release;
    a.Info = info_of;
    return a;
  }();
  return &allocator;
}

bool big_allocator_registered() {
  static const bool registered = register_once();
  return registered;
}

size_t kept_bytes() {
  Kept& k = kept();
  std::lock_guard lock(k.mutex);
  return k.bytes;
}

void BlockFree::operator()(float* block) const { release(nullptr, block); }

BlockFloats block_floats(size_t n) {
  if (n > std::numeric_limits<size_t>::max() / sizeof(float)) return nullptr;
  return BlockFloats(static_cast<float*>(alloc(nullptr, n * sizeof(float))));
}

}  // namespace quenlory::ai::ort
