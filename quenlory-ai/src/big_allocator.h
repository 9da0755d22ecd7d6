// The allocator the runtime's processor sessions take their tensors from:
// large blocks straight from the kernel on huge pages, small ones from
// malloc, nothing kept between runs.
#pragma once

struct OrtAllocator;

namespace quenlory::ai::ort {

// The allocator itself, registered or not.
OrtAllocator* big_allocator();

// Registers the allocator with the runtime's environment the first time it
// is asked; false when there is no environment or the runtime refused it,
// and the sessions then keep their own allocator.
bool big_allocator_registered();

}  // namespace quenlory::ai::ort
