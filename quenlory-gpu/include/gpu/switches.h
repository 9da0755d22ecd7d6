// Test switches of the GPU layer: lower the texture limit a device reports,
// pretend no adapter exists, make buffer mapping fail. Environment variables
// QUENLORY_GPU_MAX_TEXTURE and QUENLORY_GPU_NO_ADAPTER set them for a whole
// process; the setters override them.
#pragma once

#include <cstdint>

namespace quenlory::gpu::switches {

// 0 means no cap. Applies to devices requested afterwards.
void set_max_texture_dimension(uint32_t cap);
void set_no_adapter(bool on);
void set_fail_buffer_map(bool on);
// Back to what the environment says.
void reset();

uint32_t max_texture_dimension();
bool no_adapter();
bool fail_buffer_map();

}  // namespace quenlory::gpu::switches
