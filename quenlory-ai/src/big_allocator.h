// The allocator the runtime's processor sessions take their tensors from:
// large blocks straight from the kernel on huge pages, kept for the next
// run, small ones from malloc.
#pragma once

#include <cstddef>
#include <memory>

struct OrtAllocator;

namespace quenlory::ai::ort {

// The allocator itself, registered or not.
OrtAllocator* big_allocator();

// Registers the allocator with the runtime's environment the first time it
// is asked; false when there is no environment or the runtime refused it,
// and the sessions then keep their own allocator.
bool big_allocator_registered();

// The bytes of the freed large blocks kept for reuse now.
size_t kept_bytes();

// Floats from the same allocator, for a buffer a run writes its output
// into; given back to it when freed.
struct BlockFree {
  void operator()(float* block) const;
};
using BlockFloats = std::unique_ptr<float[], BlockFree>;
// Null when the memory cannot be had.
BlockFloats block_floats(size_t n);

}  // namespace quenlory::ai::ort
