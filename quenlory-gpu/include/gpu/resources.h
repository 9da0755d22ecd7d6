// GPU resources: textures and their views, samplers, buffers, bind groups and
// render pipelines. Handles are move-only; work recorded into an encoder keeps
// what it uses alive until it has run, as a WebGPU-style interface does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gpu/types.h"

namespace quenlory::gpu {

namespace detail {
struct TextureObject;
struct SamplerObject;
struct BufferObject;
struct PipelineObject;
struct BindGroupObject;
}  // namespace detail

class TextureView {
 public:
  TextureView() = default;
  TextureView(TextureView&&) noexcept = default;
  TextureView& operator=(TextureView&&) noexcept = default;
  TextureView(const TextureView&) = delete;
  TextureView& operator=(const TextureView&) = delete;

  explicit operator bool() const { return obj_ != nullptr; }
  uint32_t width() const;
  uint32_t height() const;
  TextureFormat format() const;
  // Another handle on the same view.
  TextureView share() const;

 private:
  friend class Texture;
  friend class Device;
  friend class CommandEncoder;
  std::shared_ptr<detail::TextureObject> obj_;
};

class Texture {
 public:
  Texture() = default;
  Texture(Texture&&) noexcept = default;
  Texture& operator=(Texture&&) noexcept = default;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  explicit operator bool() const { return obj_ != nullptr; }
  const TextureDescriptor& descriptor() const;
  uint32_t width() const { return descriptor().width; }
  uint32_t height() const { return descriptor().height; }
  TextureFormat format() const { return descriptor().format; }
  // The default full view.
  TextureView create_view() const;
  // The GL texture name, for a window that shows the texture itself.
  uint32_t gl_name() const;
  // Another handle on the same texture; it lives while any handle does.
  Texture share() const;
  // Names this texture object without keeping it alive: it expires with the
  // last handle, so it never matches a later texture that reuses the GL name.
  std::weak_ptr<const void> identity() const { return obj_; }

 private:
  friend class Device;
  friend class Queue;
  friend class CommandEncoder;
  std::shared_ptr<detail::TextureObject> obj_;
};

class Sampler {
 public:
  Sampler() = default;
  Sampler(Sampler&&) noexcept = default;
  Sampler& operator=(Sampler&&) noexcept = default;
  Sampler(const Sampler&) = delete;
  Sampler& operator=(const Sampler&) = delete;
  explicit operator bool() const { return obj_ != nullptr; }

 private:
  friend class Device;
  std::shared_ptr<detail::SamplerObject> obj_;
};

enum class MapStatus : uint8_t { Success, Error };

class Buffer {
 public:
  Buffer() = default;
  Buffer(Buffer&&) noexcept = default;
  Buffer& operator=(Buffer&&) noexcept = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  explicit operator bool() const { return obj_ != nullptr; }
  uint64_t size() const;
  // Asks for the whole buffer mapped for reading; the callback runs from
  // Device::poll once the GPU is done with the buffer.
  void map_async(std::function<void(MapStatus)> callback);
  // The mapped bytes; empty unless a map succeeded and unmap was not called.
  std::span<const uint8_t> mapped_range() const;
  void unmap();

 private:
  friend class Device;
  friend class Queue;
  friend class CommandEncoder;
  std::shared_ptr<detail::BufferObject> obj_;
};

enum class BindingType : uint8_t { UniformBuffer, FilteringSampler, FloatTexture2D };

// Bindings map onto GL by kind: the n-th uniform buffer of the layout is
// uniform block binding n, the n-th texture is texture unit n, and the one
// sampler is set on every texture unit.
struct BindGroupLayoutEntry {
  uint32_t binding = 0;
  BindingType type = BindingType::UniformBuffer;
};

struct BindGroupLayout {
  std::string label;
  std::vector<BindGroupLayoutEntry> entries;
};

struct PipelineLayout {
  std::string label;
  std::vector<BindGroupLayout> groups;
};

struct BindGroupEntry {
  uint32_t binding = 0;
  const Buffer* buffer = nullptr;
  const Sampler* sampler = nullptr;
  const TextureView* view = nullptr;
};

struct BindGroupDescriptor {
  std::string label;
  const BindGroupLayout* layout = nullptr;
  std::vector<BindGroupEntry> entries;
};

class BindGroup {
 public:
  BindGroup() = default;
  BindGroup(BindGroup&&) noexcept = default;
  BindGroup& operator=(BindGroup&&) noexcept = default;
  BindGroup(const BindGroup&) = delete;
  BindGroup& operator=(const BindGroup&) = delete;
  explicit operator bool() const { return obj_ != nullptr; }

 private:
  friend class Device;
  friend class RenderPass;
  std::shared_ptr<detail::BindGroupObject> obj_;
};

// GLSL 4.30 text without a #version line. The vertex entry has the form
// `VsOut name(uint vertex_index)` and the fragment entry `vec4 name(VsOut v)`,
// where the text declares `struct VsOut { vec4 pos; vec2 uv; }`. Positions are
// in WebGPU's clip space (y up, so +1 is texel row 0) and `pos` in a fragment
// entry is the pixel centre counted from row 0; the layer maps both onto GL.
struct ShaderModule {
  std::string label;
  std::string code;
};

struct RenderPipelineDescriptor {
  std::string label;
  const PipelineLayout* layout = nullptr;
  const ShaderModule* module = nullptr;
  std::string vertex_entry = "vs_main";
  std::string fragment_entry = "fs_main";
  TextureFormat target = TextureFormat::Rgba16Float;
  // Colour outputs: with more than one the fragment entry is
  // void entry(VsOut v, out vec4 colours[n]), colours[i] going to output i.
  uint32_t colour_targets = 1;
};

class RenderPipeline {
 public:
  RenderPipeline() = default;
  RenderPipeline(RenderPipeline&&) noexcept = default;
  RenderPipeline& operator=(RenderPipeline&&) noexcept = default;
  RenderPipeline(const RenderPipeline&) = delete;
  RenderPipeline& operator=(const RenderPipeline&) = delete;
  explicit operator bool() const { return obj_ != nullptr; }
  // Byte offsets of the named members of a uniform block, as the driver laid
  // them out (-1 for a name it does not know); for checking CPU packing.
  std::vector<int32_t> uniform_offsets(const std::vector<std::string>& names) const;

 private:
  friend class Device;
  friend class RenderPass;
  std::shared_ptr<detail::PipelineObject> obj_;
};

}  // namespace quenlory::gpu
