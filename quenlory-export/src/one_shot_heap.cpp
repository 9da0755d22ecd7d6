// glibc's main heap keeps freed blocks when mapping large blocks is off and
// trimming is out of reach; the block grown here is freed at once, and later
// requests on the main heap are cut from its present pages.
#include "export/one_shot_heap.h"

#include <malloc.h>

#include <atomic>
#include <climits>
#include <cstdlib>

#include "codecs/big_buffer.h"

namespace quenlory::one_shot_heap {

namespace {
std::atomic<bool> keeping{false};
}  // namespace

void keep_freed_memory() {
  keeping = true;
  ::mallopt(M_ARENA_MAX, 1);
  ::mallopt(M_MMAP_MAX, 0);
  ::mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

bool keeps_freed_memory() { return keeping.load(); }

void grow_present(size_t bytes) {
  void* block = std::malloc(bytes);
  if (!block) return;
  populate_pages(block, bytes);
  std::free(block);
}

}  // namespace quenlory::one_shot_heap
