// Memory of a process that makes one export and ends. Freed blocks stay with
// the process for its next allocations instead of going back to the system,
// and the heap can be grown ahead of the render's textures with every page
// already present, so that making a picture-sized texture or read-back
// buffer does not fault in its pages one by one on the engine's thread; at
// the end the free memory goes back on every core at once.
#pragma once

#include <cstddef>
#include <memory>

namespace quenlory::one_shot_heap {

// From now on threads that have not allocated yet share the main heap, large
// blocks come from it too, and what is freed stays there until the process
// ends. Best called before the worker pool starts.
void keep_freed_memory();

// Whether keep_freed_memory was called: freeing a large block then costs too
// little to hand to another thread, and its memory serves the next request.
bool keeps_freed_memory();

// A block of present pages held on the main heap; dropping it frees them
// for the allocations that follow.
struct FreeBlock {
  void operator()(void* block) const;
};
using Present = std::unique_ptr<void, FreeBlock>;

// `bytes` of the main heap made present, the work shared out over the worker
// pool; null when they cannot be had. Call after keep_freed_memory, from the
// process's first thread or a thread that had not allocated before it.
Present grow_present(size_t bytes);

// Gives the main heap's free memory back to the system, the work shared out
// over the worker pool, so that the ending process has little left to free
// on its last thread. For the end of the process: what is allocated next
// faults in its pages again.
void release_free_memory();

}  // namespace quenlory::one_shot_heap
