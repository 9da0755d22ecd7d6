/*
 * Builds the byte keys that kept sun marches are found by. The head comes from sizes, uniforms and
 * switches at hand, and the engine's kept entries can be searched for it without a readback. The
 * full key adds the openness's texels after that head, which costs a submit and a read.
 */
#include "chains/sun_march_kept.h"

#include <algorithm>

#include "engine/readback.h"

namespace quenlory::chains {

namespace {
void append(std::vector<uint8_t>& key, const void* data, size_t n) {
  const auto* b = static_cast<const uint8_t*>(data);
  key.insert(key.end(), b, b + n);
}
}  // namespace

std::vector<uint8_t> march_head(const GpuTex& open, const PassUniforms& us, bool depth,
                                bool packed) {
  std::vector<uint8_t> head = {'s', 'u', 'n', 'm', uint8_t(depth ? 1 : 0), uint8_t(packed ? 1 : 0)};
  append(head, &open.width, sizeof open.width);
  append(head, &open.height, sizeof open.height);
  append(head, &us, sizeof us);
  return head;
}

bool march_kept_with(const Engine& e, const std::vector<uint8_t>& head) {
  return std::any_of(
      e.kept_from_maps.begin(), e.kept_from_maps.end(), [&](const Engine::KeptFromMaps& k) {
        // Strictly longer, because a full key has texels after its head.
        return k.key.size() > head.size() && std::equal(head.begin(), head.end(), k.key.begin());
      });
}

std::optional<std::vector<uint8_t>> march_key(Engine& e, gpu::CommandEncoder& encoder,
                                              const GpuTex& open, std::vector<uint8_t> head) {
  e.queue.submit(encoder.finish());
  const uint32_t texel = gpu::bytes_per_pixel(open.format);
  auto bytes = readback::read_texture(e.device, e.queue, open, texel);
  // A short read is refused too, so no key holds only part of the openness.
  if (!bytes.ok() || bytes->size() != size_t(open.width) * open.height * texel) return std::nullopt;
  head.insert(head.end(), bytes->begin(), bytes->end());
  return head;
}

}  // namespace quenlory::chains
