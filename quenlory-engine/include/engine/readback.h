// Copying a texture back to the processor.
#pragma once

#include <cstdint>
#include <vector>

#include "contract/result.h"
#include "engine/engine_error.h"
#include "engine/gpu_tex.h"

namespace quenlory::readback {

// The texture's pixels, rows from the top, width x bytes_per_pixel bytes a
// row with no padding. Waits for the GPU.
Result<std::vector<uint8_t>, EngineError> read_texture(const gpu::Device& device,
                                                       const gpu::Queue& queue,
                                                       const GpuTex& texture,
                                                       uint32_t bytes_per_pixel);

}  // namespace quenlory::readback
