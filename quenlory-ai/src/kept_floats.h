// Picture-sized float buffers kept for the next call that asks for the
// same sizes: a fresh one costs the kernel a page fault and a clearing for
// every page at every call, and over 32 MiB malloc maps it anew each time.
#pragma once

#include <cstddef>
#include <vector>

namespace quenlory::ai {

// n floats for a buffer written whole before it is read: a kept buffer of
// about that size with whatever it held, else a fresh zeroed one.
std::vector<float> take_floats(size_t n);

// Keeps a buffer that is no longer needed for a later take_floats; small
// ones, and the smallest when too many are kept, are freed.
void keep_floats(std::vector<float>&& buffer);

// The bytes kept now.
size_t kept_float_bytes();

}  // namespace quenlory::ai
