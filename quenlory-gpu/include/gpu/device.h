// Instance, adapter, device and queue: the entry to the GPU layer. An OpenGL
// 4.3 core context made through EGL (surfaceless on Mesa, so llvmpipe serves
// machines without a GPU); one context per device, used on the thread that
// made it. Texel row 0 is the top row of a picture everywhere in the layer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "gpu/command.h"
#include "gpu/resources.h"
#include "gpu/types.h"

namespace quenlory::gpu {

// An asynchronous request: poll() gives the outcome once it is ready.
template <typename T>
class Request {
 public:
  explicit Request(std::function<std::optional<T>()> poll) : poll_(std::move(poll)) {}
  std::optional<T> poll() { return poll_(); }

 private:
  std::function<std::optional<T>()> poll_;
};

class Queue {
 public:
  // Writes mip level 0 from origin (0, y0); data holds `height` rows
  // `bytes_per_row` apart, in the texture's own pixel layout.
  void write_texture(const Texture& texture, std::span<const uint8_t> data, uint32_t bytes_per_row,
                     uint32_t width, uint32_t height, uint32_t y0 = 0) const;
  void write_buffer(const Buffer& buffer, uint64_t offset, std::span<const uint8_t> data) const;
  void submit(CommandBuffer&& commands) const;

 private:
  friend class Device;
  std::shared_ptr<detail::Context> ctx_;
};

// A shared handle: copies refer to the same device.
class Device {
 public:
  // Wraps the EGL context current on the calling thread (a window's); the
  // device does not destroy it.
  static GpuResult<Device> wrap_current(const std::string& label);

  // A device on a new context that shares textures and buffers with this
  // one, for a worker thread: made here, used on the thread that uses it first.
  GpuResult<Device> create_shared(const std::string& label) const;

  const Limits& limits() const;
  const std::string& label() const;
  // The driver's renderer string ("llvmpipe (LLVM ...)" on the software path).
  const std::string& renderer() const;
  DeviceStats stats() const;
  Queue queue() const;

  Texture create_texture(const TextureDescriptor& desc) const;
  Sampler create_sampler(const SamplerDescriptor& desc) const;
  Buffer create_buffer(const BufferDescriptor& desc) const;
  Buffer create_buffer_init(const std::string& label, std::span<const uint8_t> contents,
                            uint32_t usage) const;
  BindGroup create_bind_group(const BindGroupDescriptor& desc) const;
  // Fails with the label, the driver's log and the GLSL version when the
  // module does not compile or link.
  GpuResult<RenderPipeline> create_render_pipeline(const RenderPipelineDescriptor& desc) const;
  CommandEncoder create_command_encoder(const std::string& label) const;
  // Runs pending buffer-map callbacks; with wait, first waits until all
  // submitted work is done.
  void poll(bool wait) const;

 private:
  friend class Adapter;
  std::shared_ptr<detail::Context> ctx_;
};

class Adapter {
 public:
  const Limits& limits() const;
  const std::string& renderer() const;
  // Fails, with the reason alone, when a required limit is above the adapter's.
  Request<GpuResult<Device>> request_device(const DeviceDescriptor& desc);

 private:
  friend class Instance;
  std::shared_ptr<detail::Context> ctx_;
};

class Instance {
 public:
  // No adapter when EGL, OpenGL 4.3 core or a surfaceless context is missing
  // (or the no-adapter switch is on).
  Request<std::optional<Adapter>> request_adapter(const AdapterOptions& options) const;
};

}  // namespace quenlory::gpu
