// A texture the engine works on, with its view, what it was made with and its size.
#pragma once

#include <cstdint>

#include "gpu/device.h"

namespace quenlory {

struct GpuTex {
  gpu::Texture texture;
  gpu::TextureView view;
  gpu::TextureDescriptor descriptor;
  gpu::TextureFormat format = gpu::TextureFormat::Rgba16Float;
  uint32_t width = 0;
  uint32_t height = 0;

  // Creates the texture and its default view.
  static GpuTex create(const gpu::Device& device, const gpu::TextureDescriptor& desc);
  // Another handle on the same texture, for inputs handed on beside new ones.
  GpuTex share() const {
    return {texture.share(), view.share(), descriptor, format, width, height};
  }
};

}  // namespace quenlory
