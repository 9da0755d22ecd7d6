// A model's intermediate tensors can be larger than the picture it reads
// (150 class planes of 512 x 512 are 157 MB); taken from malloc they come
// as fresh 4 KiB pages at every run, tens of thousands of page faults.
// Blocks from 8 MiB on are mapped here on 2 MiB boundaries and marked for
// huge pages, and unmapped when freed, as malloc would have done.
#include "big_allocator.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "ort.h"

namespace quenlory::ai::ort {

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kHuge = size_t(2) << 20;
constexpr size_t kBig = size_t(8) << 20;
// The processor's vector code wants 64-byte aligned tensors; every block
// starts 64 bytes after its header.
constexpr size_t kAlign = 64;

// What freeing a block needs, just before it.
struct Header {
  void* base;     // malloc's block, or the mapping
  size_t mapped;  // the mapping's length; 0 for malloc's blocks
};
static_assert(sizeof(Header) <= kAlign);

Header* header_of(void* block) {
  return reinterpret_cast<Header*>(static_cast<char*>(block) - kAlign);
}

// A block whose data starts on a 2 MiB boundary, its header on the page
// before, so that every whole huge page of it can be one.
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
  // Only a hint: without huge pages the block is an ordinary one.
  ::madvise(reinterpret_cast<void*>(data), length, MADV_HUGEPAGE);
  void* block = reinterpret_cast<void*>(data);
  *header_of(block) = {reinterpret_cast<void*>(first), last - first};
  return block;
}

void* ORT_API_CALL alloc(OrtAllocator*, size_t size) {
  // A size no machine can give (from a broken model) fails instead of
  // wrapping around in the rounding below.
  if (size > std::numeric_limits<size_t>::max() / 2) return nullptr;
  if (size >= kBig) return map_block(size);
  void* base = nullptr;
  if (::posix_memalign(&base, kAlign, size + kAlign) != 0) return nullptr;
  void* block = static_cast<char*>(base) + kAlign;
  *header_of(block) = {base, 0};
  return block;
}

void ORT_API_CALL release(OrtAllocator*, void* block) {
  if (!block) return;
  const Header h = *header_of(block);
  if (h.mapped)
    ::munmap(h.base, h.mapped);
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

}  // namespace quenlory::ai::ort
