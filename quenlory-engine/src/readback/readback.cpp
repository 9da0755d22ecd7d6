// Texture read-back through a mapped copy buffer, and the float form of it.
#include "engine/readback.h"

#include <cstring>
#include <optional>

#include "engine/engine.h"
#include "engine/half_float.h"

namespace quenlory::readback {

Result<std::vector<uint8_t>, EngineError> read_texture(const gpu::Device& device,
                                                       const gpu::Queue& queue,
                                                       const GpuTex& texture,
                                                       uint32_t bytes_per_pixel) {
  const uint64_t w = texture.width, h = texture.height;
  const uint64_t row = w * bytes_per_pixel;
  const uint64_t padded = (row + 255) & ~uint64_t{255};
  gpu::Buffer buffer = device.create_buffer(
      {"quenlory-readback", padded * h, gpu::buffer_usage::kMapRead | gpu::buffer_usage::kCopyDst});
  gpu::CommandEncoder encoder = device.create_command_encoder("quenlory-readback");
  encoder.copy_texture_to_buffer(texture.texture, buffer, uint32_t(padded), uint32_t(h));
  queue.submit(encoder.finish());

  std::optional<gpu::MapStatus> outcome;  // the one-shot channel
  buffer.map_async([&outcome](gpu::MapStatus s) { outcome = s; });
  device.poll(true);
  if (outcome != gpu::MapStatus::Success) return err(EngineError::buffer_map());
  std::span<const uint8_t> mapped = buffer.mapped_range();
  std::vector<uint8_t> out(row * h);
  for (uint64_t y = 0; y < h; ++y) std::memcpy(&out[y * row], &mapped[y * padded], row);
  buffer.unmap();
  return out;
}

}  // namespace quenlory::readback

namespace quenlory {

Result<std::vector<float>, EngineError> Engine::read_rgba_f32(const GpuTex& texture) {
  const bool deep = texture.format == gpu::TextureFormat::Rgba32Float;
  const bool half = texture.format == gpu::TextureFormat::Rgba16Float;
  auto bytes = readback::read_texture(device, queue, texture, deep ? 16 : half ? 8 : 4);
  if (!bytes.ok()) return err(bytes.error());
  std::vector<float> out;
  if (deep) {
    out.resize(bytes->size() / 4);
    std::memcpy(out.data(), bytes->data(), out.size() * 4);
  } else if (half) {
    out.resize(bytes->size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
      uint16_t h;
      std::memcpy(&h, bytes->data() + i * 2, 2);
      out[i] = half_float::to_f32(h);
    }
  } else {
    out.reserve(bytes->size());
    for (uint8_t b : *bytes) out.push_back(float(b) / 255.0f);
  }
  return out;
}

}  // namespace quenlory
