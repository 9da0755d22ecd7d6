// Copying a texture back to the processor.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "contract/result.h"
#include "engine/engine_error.h"
#include "engine/gpu_tex.h"

namespace quenlory::readback {

// Copies the texture into a mapped buffer and hands it to `use` with the
// buffer's row stride in bytes (rows from the top); the buffer goes when
// `use` returns. Waits for the GPU.
using MappedRows = std::function<void(std::span<const uint8_t> mapped, uint64_t stride)>;
Result<void, EngineError> with_mapped_texture(const gpu::Device& device, const gpu::Queue& queue,
                                              const GpuTex& texture, uint32_t bytes_per_pixel,
                                              const MappedRows& use);

// The same in strips of `strip_rows` rows (the last may be shorter), top
// first, through the two buffers of `kept` in turn: made on first use and
// made again only when a strip needs more room, so that a run of read-backs
// shares them. `use` gets the strip's first row and its rows, on a worker of
// the pool while the next strip is copied.
struct StripBuffers {
  gpu::Buffer buffers[2];
};
using MappedStrip = std::function<void(uint64_t first_row, std::span<const uint8_t> mapped,
                                       uint64_t stride, uint64_t rows)>;
Result<void, EngineError> with_mapped_strips(const gpu::Device& device, const gpu::Queue& queue,
                                             const GpuTex& texture, uint32_t bytes_per_pixel,
                                             uint32_t strip_rows, const MappedStrip& use,
                                             StripBuffers& kept);

// The texture's pixels, rows from the top, width x bytes_per_pixel bytes a
// row with no padding. Waits for the GPU.
Result<std::vector<uint8_t>, EngineError> read_texture(const gpu::Device& device,
                                                       const gpu::Queue& queue,
                                                       const GpuTex& texture,
                                                       uint32_t bytes_per_pixel);

}  // namespace quenlory::readback
