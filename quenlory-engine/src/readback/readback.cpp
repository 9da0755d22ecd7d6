// Texture read-back through a mapped copy buffer, converted row by row on the
// worker pool straight out of the mapping.
#include "engine/readback.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/engine.h"
#include "engine/half_float.h"

namespace quenlory::readback {

// Copies a texture into a mappable buffer, waits for the mapping and hands the mapped bytes to a
// callback, either whole or strip by strip through two alternating buffers. Rows in the mapping
// are padded, so callbacks receive the stride and must step by it. The readers below build on the
// whole-texture form, dropping the padding and converting rows in parallel while the buffer is
// still mapped. Mapping failures come back as a buffer_map error.
Result<void, EngineError> with_mapped_texture(const gpu::Device& device, const gpu::Queue& queue,
                                              const GpuTex& texture, uint32_t bytes_per_pixel,
                                              const MappedRows& use) {
  const uint64_t w = texture.width, h = texture.height;
  // Rounds the row up to a multiple of 256 bytes, as texture-to-buffer copies require: 100 pixels
  // of 4 bytes are 400 bytes, padded to 512.
  const uint64_t padded = (w * bytes_per_pixel + 255) & ~uint64_t{255};
  gpu::Buffer buffer = device.create_buffer(
      {"quenlory-readback", padded * h, gpu::buffer_usage::kMapRead | gpu::buffer_usage::kCopyDst});
  gpu::CommandEncoder encoder = device.create_command_encoder("quenlory-readback");
  encoder.copy_texture_to_buffer(texture.texture, buffer, uint32_t(padded), uint32_t(h));
  queue.submit(encoder.finish());

  std::optional<gpu::MapStatus> outcome;  // the one-shot channel
  buffer.map_async([&outcome](gpu::MapStatus s) { outcome = s; });
  device.poll(true);
  // An outcome still empty after the poll also differs from Success, so a callback that never ran
  // counts as a failure.
  if (outcome != gpu::MapStatus::Success) return err(EngineError::buffer_map());
  // The span is valid only until the unmap below, so the callback must finish with it before
  // returning.
  use(buffer.mapped_range(), padded);
  buffer.unmap();
  return {};
}

// Strips reach the callback in order and one at a time, on a pool thread. When a later strip fails
// to map, the earlier ones have already been used, so an error can leave the caller with partial
// output.
Result<void, EngineError> with_mapped_strips(const gpu::Device& device, const gpu::Queue& queue,
                                             const GpuTex& texture, uint32_t bytes_per_pixel,
                                             uint32_t strip_rows, const MappedStrip& use,
                                             StripBuffers& kept) {
  const uint64_t w = texture.width, h = texture.height;
  const uint64_t padded = (w * bytes_per_pixel + 255) & ~uint64_t{255};
  // At least 1, because the strip height is a divisor below and the loop's step.
  const uint64_t strip = std::max<uint64_t>(std::min<uint64_t>(strip_rows, h), 1);
  // Kept buffers are reused between calls and replaced only when missing or too small, so one may
  // be larger than this texture's strip.
  for (gpu::Buffer& b : kept.buffers)
    if (!b || b.size() < padded * strip)
      b = device.create_buffer({"quenlory-readback", padded * strip,
                                gpu::buffer_usage::kMapRead | gpu::buffer_usage::kCopyDst});
  // Copies the strip from row y into its buffer and maps it.
  const auto fetch = [&](uint64_t y) -> bool {
    // Neighbouring strips take different buffers: with 1000 rows and strips of 400, those at 0,
    // 400 and 800 use buffers 0, 1 and 0, the last holding 200 rows.
    gpu::Buffer& b = kept.buffers[(y / strip) % 2];
    gpu::CommandEncoder encoder = device.create_command_encoder("quenlory-readback");
    encoder.copy_texture_rows_to_buffer(texture.texture, b, uint32_t(padded), uint32_t(y),
                                        uint32_t(std::min(strip, h - y)));
    queue.submit(encoder.finish());
    std::optional<gpu::MapStatus> outcome;
    b.map_async([&outcome](gpu::MapStatus s) { outcome = s; });
    device.poll(true);
    return outcome == gpu::MapStatus::Success;
  };
  if (!fetch(0)) return err(EngineError::buffer_map());
  for (uint64_t y = 0; y < h; y += strip) {
    gpu::Buffer& b = kept.buffers[(y / strip) % 2];
    const uint64_t rows = std::min(strip, h - y);
    // The next strip is copied while this one is used on the worker pool.
    tbb::task_group used;
    // The view is cut to this strip's rows, since the buffer can be longer.
    used.run([&] { use(y, b.mapped_range().first(size_t(padded * rows)), padded, rows); });
    const bool next = y + strip >= h || fetch(y + strip);
    // The task reads the mapping and captures this iteration's locals by reference, so it must end
    // before the unmap, even when the next fetch failed.
    used.wait();
    b.unmap();
    if (!next) {
      kept.buffers[(y / strip + 1) % 2].unmap();
      return err(EngineError::buffer_map());
    }
  }
  return {};
}

namespace {

// Runs `row(y, source_row)` for every row on the worker pool.
template <typename Row>
void each_row(std::span<const uint8_t> mapped, uint64_t stride, uint64_t height, Row&& row) {
  // Rows run concurrently and in no fixed order, in blocks of about 16, so the callback may write
  // only to its own row's output.
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, height, 16),
                    [&](const tbb::blocked_range<uint64_t>& r) {
                      for (uint64_t y = r.begin(); y < r.end(); ++y)
                        row(y, mapped.data() + y * stride);
                    });
}

}  // namespace

Result<std::vector<uint8_t>, EngineError> read_texture(const gpu::Device& device,
                                                       const gpu::Queue& queue,
                                                       const GpuTex& texture,
                                                       uint32_t bytes_per_pixel) {
  const uint64_t row = uint64_t(texture.width) * bytes_per_pixel;
  std::vector<uint8_t> out;
  auto done = with_mapped_texture(
      device, queue, texture, bytes_per_pixel,
      [&](std::span<const uint8_t> mapped, uint64_t stride) {
        // Sized before the parallel loop, so that workers write disjoint rows of a vector that no
        // longer moves.
        out.resize(row * texture.height);
        each_row(mapped, stride, texture.height,
                 [&](uint64_t y, const uint8_t* src) { std::memcpy(&out[y * row], src, row); });
      });
  if (!done.ok()) return err(done.error());
  return out;
}

}  // namespace quenlory::readback

namespace quenlory {

// Any format other than the two float ones is read as four 8-bit channels, scaled so that 255
// gives 1.0, with no colour curve applied.
Result<std::vector<float>, EngineError> Engine::read_rgba_f32(const GpuTex& texture) {
  const bool deep = texture.format == gpu::TextureFormat::Rgba32Float;
  const bool half = texture.format == gpu::TextureFormat::Rgba16Float;
  const size_t values = size_t(texture.width) * 4;  // a row's
  std::vector<float> out;
  auto convert = [&](std::span<const uint8_t> mapped, uint64_t stride) {
    out.resize(values * texture.height);
    readback::each_row(mapped, stride, texture.height, [&](uint64_t y, const uint8_t* src) {
      float* dst = &out[y * values];
      if (deep) {
        std::memcpy(dst, src, values * 4);
      } else if (half) {
        for (size_t i = 0; i < values; ++i) {
          uint16_t h;
          // Copied bytewise because the source is a plain byte pointer, which must not be read
          // through a uint16_t pointer.
          std::memcpy(&h, src + i * 2, 2);
          dst[i] = half_float::to_f32(h);
        }
      } else {
        for (size_t i = 0; i < values; ++i) dst[i] = float(src[i]) / 255.0f;
      }
    });
  };
  // The pixel size must agree with the branch taken in convert: 16, 8 or 4 bytes for four
  // channels.
  auto done = readback::with_mapped_texture(device, queue, texture,
                                            deep   ? 16
                                            : half ? 8
                                                   : 4,
                                            convert);
  if (!done.ok()) return err(done.error());
  return out;
}

}  // namespace quenlory
