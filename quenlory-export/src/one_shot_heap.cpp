// glibc's main heap keeps freed blocks when mapping large blocks is off and
// trimming is out of reach; the block grown here is freed at once, and later
// requests on the main heap are cut from its present pages once it is
// dropped. Releasing claims the free memory block by block and empties the
// blocks side by side.
#include "export/one_shot_heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codecs/big_buffer.h"

namespace quenlory::one_shot_heap {

namespace {
std::atomic<bool> keeping{false};

constexpr uintptr_t kPage = 4096;

// The whole pages inside [p, p + bytes).
std::pair<void*, size_t> inner_pages(void* p, size_t bytes) {
  const uintptr_t begin = (uintptr_t(p) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (uintptr_t(p) + bytes) & ~(kPage - 1);
  return {reinterpret_cast<void*>(begin), end > begin ? end - begin : 0};
}
}  // namespace

void keep_freed_memory() {
  keeping = true;
  ::mallopt(M_ARENA_MAX, 1);
  ::mallopt(M_MMAP_MAX, 0);
  ::mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

bool keeps_freed_memory() { return keeping.load(); }

void FreeBlock::operator()(void* block) const { std::free(block); }

Present grow_present(size_t bytes) {
  Present block(std::malloc(bytes));
  if (block) populate_pages(block.get(), bytes);
  return block;
}

void release_free_memory() {
  // Blocks are claimed until one lies on pages never touched (the heap's
  // untouched top) or the free memory is all claimed; malloc takes them from
  // the freed ones first. Small blocks leave few pieces to the heap's own
  // emptying, which runs on one thread.
  constexpr size_t kBlock = size_t(2) << 20;
  const size_t most = ::mallinfo2().fordblks / kBlock + 1;
  std::vector<void*> blocks;
  while (blocks.size() < most) {
    void* p = std::malloc(kBlock);
    if (!p) break;
    blocks.push_back(p);
    // Its middle page: the heap writes its notes at the edges of blocks.
    unsigned char middle = 0;
    void* page = inner_pages(static_cast<char*>(p) + kBlock / 2, kPage * 2).first;
    if (::mincore(page, kPage, &middle) != 0 || !(middle & 1)) break;
  }
  tbb::parallel_for(size_t(0), blocks.size(), [&](size_t i) {
    const auto [pages, bytes] = inner_pages(blocks[i], kBlock);
    if (bytes) ::madvise(pages, bytes, MADV_DONTNEED);
  });
  for (void* p : blocks) std::free(p);
  // Other threads' blocks can split the free memory into pieces no claim
  // fits; the heap empties those itself.
  ::malloc_trim(0);
}

}  // namespace quenlory::one_shot_heap
