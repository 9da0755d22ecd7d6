// Large zeroed buffers backed by huge pages where the system allows it, so
// that touching a picture-sized buffer the first time costs a few hundred
// page faults instead of tens of thousands.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace quenlory {

// n zero floats.
std::vector<float> big_zeroed(size_t n);

// Gives a buffer that is no longer needed back for a later big_zeroed of
// about its size, which clears it instead of mapping fresh pages. Only
// buffers over 24 MiB, the size of pictures malloc maps anew, are kept: at most
// four and 256 MiB, the largest; the others are freed.
void give_back_big(std::vector<float>&& buffer);
// The bytes of the buffers kept now.
size_t kept_big_bytes();

// n floats of no given value, on huge pages where allowed that come at the
// first write (a few hundred faults, taken by the writers), for a buffer
// that is written whole before it is read.
std::unique_ptr<float[]> big_floats(size_t n);

// Makes the pages of [data, data + bytes) present now, the kernel's work
// shared out over the worker pool; only a hint, nothing is written.
void populate_pages(void* data, size_t bytes);

}  // namespace quenlory
