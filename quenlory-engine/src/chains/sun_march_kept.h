// The sun march kept on the engine for the openness it marched through: the
// march follows from the openness, the depth map, the sun's place, the
// penetration and the picture's size alone, so a drag of the amount, ray
// length, warmth, sun size or ray count marches nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/engine.h"

namespace quenlory::chains {

// The start of a kept march's key: all the march of `open` reads but the
// openness itself (with the depth on its grid when `packed`).
std::vector<uint8_t> march_head(const GpuTex& open, const PassUniforms& us, bool depth,
                                bool packed);

// Whether a march is kept under a key that starts with `head`.
bool march_kept_with(const Engine& e, const std::vector<uint8_t>& head);

// The whole key: `head` and the openness's texels, read back once the render's
// commands so far are sent; none when the read fails.
std::optional<std::vector<uint8_t>> march_key(Engine& e, gpu::CommandEncoder& encoder,
                                              const GpuTex& open, std::vector<uint8_t> head);

}  // namespace quenlory::chains
