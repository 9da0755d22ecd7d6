// A GPU texture as the toolkit's texture handle.
#pragma once

#include <cstdint>

#include <imgui.h>

#include "engine/gpu_tex.h"

namespace quenlory::widgets {

inline ImTextureID texture_id(const GpuTex& tex) {
  return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex.texture.gl_name()));
}

}  // namespace quenlory::widgets
