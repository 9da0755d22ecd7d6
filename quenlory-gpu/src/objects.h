// The objects behind the public handles. Each holds its GL name and what it
// was made with; handles and recorded commands share them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gpu/resources.h"
#include "unique_gl.h"

namespace quenlory::gpu::detail {

struct TextureObject {
  UniqueGl<DeleteTexture> name;
  TextureDescriptor desc;
};

struct SamplerObject {
  UniqueGl<DeleteSampler> name;
};

struct BufferObject {
  UniqueGl<DeleteBuffer> name;
  BufferDescriptor desc;
  GLsync fence = nullptr;  // set by the last copy into the buffer
  std::function<void(MapStatus)> pending_map;
  const uint8_t* mapped = nullptr;
  ~BufferObject();
};

struct PipelineObject {
  UniqueGl<DeleteProgram> program;
  TextureFormat target = TextureFormat::Rgba16Float;
};

struct BindGroupObject {
  std::vector<std::shared_ptr<BufferObject>> uniform_buffers;  // binding point = index
  std::shared_ptr<SamplerObject> sampler;
  std::vector<std::shared_ptr<TextureObject>> textures;  // texture unit = index
};

// GL enums of a format: internal format, pixel format, component type.
struct GlFormat {
  GLenum internal;
  GLenum format;
  GLenum type;
};
GlFormat gl_format(TextureFormat format);

}  // namespace quenlory::gpu::detail
