// Textures, samplers, buffers and bind groups, and their GL formats.
#include <spdlog/spdlog.h>

#include <cstring>

#include "gpu/device.h"
#include "gpu/switches.h"
#include "objects.h"

namespace quenlory::gpu {

// Creates the GL objects behind the public handles and drives buffer mapping. Each create function
// makes the device's context current, builds the GL object and stores its name with the context in
// a shared object, so copies made by share and create_view refer to the same object. Mapping takes
// several steps: map_async queues a callback on the context, poll waits for the buffer's fence,
// maps it and runs the callback, then mapped_range reads the bytes until unmap. Callbacks run only
// inside poll.
uint32_t bytes_per_pixel(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8Unorm:
      return 4;
    case TextureFormat::Rgba16Float:
      return 8;
    case TextureFormat::Rgba32Float:
      return 16;
    case TextureFormat::R16Float:
      return 2;
    case TextureFormat::Rg16Float:
      return 4;
  }
  // Reached by a value with no case above; 4 bytes matches the RGBA8 fallback in gl_format.
  return 4;
}

const char* format_name(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8Unorm:
      return "rgba8unorm";
    case TextureFormat::Rgba16Float:
      return "rgba16float";
    case TextureFormat::Rgba32Float:
      return "rgba32float";
    case TextureFormat::R16Float:
      return "r16float";
    case TextureFormat::Rg16Float:
      return "rg16float";
  }
  return "?";
}

namespace detail {

// Keep in step with bytes_per_pixel: Rg16Float is two half floats, hence 4 bytes there and GL_RG
// with GL_HALF_FLOAT here. The sized internal format is what glTexStorage2D requires.
GlFormat gl_format(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8Unorm:
      return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba16Float:
      return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case TextureFormat::Rgba32Float:
      return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    case TextureFormat::R16Float:
      return {GL_R16F, GL_RED, GL_HALF_FLOAT};
    case TextureFormat::Rg16Float:
      return {GL_RG16F, GL_RG, GL_HALF_FLOAT};
  }
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

// The body runs before the name member is destroyed, so the buffer can still be bound and unmapped
// here. If the context cannot be made current, no GL call is made.
BufferObject::~BufferObject() {
  if (!name.context() || !name.context()->make_current()) return;
  if (mapped) {
    glBindBuffer(GL_COPY_READ_BUFFER, name.get());
    glUnmapBuffer(GL_COPY_READ_BUFFER);
  }
  if (fence) glDeleteSync(fence);
}

// A name from glGen* is not yet an object to GL, so call this only after the name has been bound
// or, for a sampler, given a parameter.
void label_object(GLenum kind, GLuint name, const std::string& label) {
  if (!label.empty()) glObjectLabel(kind, name, GLsizei(label.size()), label.data());
}

}  // namespace detail

uint32_t TextureView::width() const { return obj_->desc.width; }
uint32_t TextureView::height() const { return obj_->desc.height; }
TextureFormat TextureView::format() const { return obj_->desc.format; }

const TextureDescriptor& Texture::descriptor() const { return obj_->desc; }
uint32_t Texture::gl_name() const { return obj_ ? obj_->name.get() : 0; }
Texture Texture::share() const {
  Texture t;
  t.obj_ = obj_;
  return t;
}
TextureView TextureView::share() const {
  TextureView v;
  v.obj_ = obj_;
  return v;
}
TextureView Texture::create_view() const {
  TextureView v;
  v.obj_ = obj_;
  return v;
}

// Returns one byte offset per name, in the order given. A name the linked program does not have,
// for instance because the compiler dropped it, keeps -1, as does every name when there is no
// pipeline.
std::vector<int32_t> RenderPipeline::uniform_offsets(const std::vector<std::string>& names) const {
  std::vector<int32_t> out(names.size(), -1);
  if (!obj_) return out;
  obj_->program.context()->make_current();
  for (size_t i = 0; i < names.size(); ++i) {
    const char* n = names[i].c_str();
    GLuint index = GL_INVALID_INDEX;
    glGetUniformIndices(obj_->program.get(), 1, &n, &index);
    if (index == GL_INVALID_INDEX) continue;
    GLint offset = -1;
    glGetActiveUniformsiv(obj_->program.get(), 1, &index, GL_UNIFORM_OFFSET, &offset);
    out[i] = offset;
  }
  return out;
}

uint64_t Buffer::size() const { return obj_->desc.size; }

// Only queues the request. The context holds a weak reference, so a buffer released before the
// next poll is skipped and its callback does not run.
void Buffer::map_async(std::function<void(MapStatus)> callback) {
  obj_->pending_map = std::move(callback);
  obj_->name.context()->pending_maps.push_back(obj_);
}

std::span<const uint8_t> Buffer::mapped_range() const {
  if (!obj_ || !obj_->mapped) return {};
  return {obj_->mapped, size_t(obj_->desc.size)};
}

// Spans from mapped_range point into the mapping and dangle after this call. Clearing mapped makes
// a second unmap do nothing and lets poll map the buffer again.
void Buffer::unmap() {
  if (!obj_ || !obj_->mapped) return;
  obj_->name.context()->make_current();
  glBindBuffer(GL_COPY_READ_BUFFER, obj_->name.get());
  glUnmapBuffer(GL_COPY_READ_BUFFER);
  obj_->mapped = nullptr;
}

const Limits& Device::limits() const { return ctx_->limits; }
const std::string& Device::label() const { return ctx_->label; }
const std::string& Device::renderer() const { return ctx_->renderer; }
DeviceStats Device::stats() const { return ctx_->stats; }
Queue Device::queue() const {
  Queue q;
  q.ctx_ = ctx_;
  return q;
}

Texture Device::create_texture(const TextureDescriptor& desc) const {
  ctx_->make_current();
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  // Storage is immutable: size and level count cannot change later. Zeros are raised to 1 because
  // glTexStorage2D rejects smaller values.
  glTexStorage2D(GL_TEXTURE_2D, GLsizei(std::max(desc.mip_levels, 1u)),
                 detail::gl_format(desc.format).internal, GLsizei(std::max(desc.width, 1u)),
                 GLsizei(std::max(desc.height, 1u)));
  glBindTexture(GL_TEXTURE_2D, 0);
  detail::label_object(GL_TEXTURE, name, desc.label);
  ++ctx_->stats.textures_created;
  Texture t;
  t.obj_ = std::make_shared<detail::TextureObject>(
      detail::TextureObject{detail::UniqueGl<detail::DeleteTexture>(ctx_, name), desc});
  return t;
}

Sampler Device::create_sampler(const SamplerDescriptor& d) const {
  ctx_->make_current();
  GLuint name = 0;
  glGenSamplers(1, &name);
  auto wrap = [](AddressMode m) { return m == AddressMode::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE; };
  glSamplerParameteri(name, GL_TEXTURE_WRAP_S, wrap(d.address_u));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_T, wrap(d.address_v));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_R, wrap(d.address_w));
  glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER,
                      d.mag == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
  // GL folds the filter within a level and the filter between levels into one enum: min Linear
  // with mipmap Nearest gives GL_LINEAR_MIPMAP_NEAREST.
  GLenum min =
      d.min == FilterMode::Linear
          ? (d.mipmap == FilterMode::Linear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
          : (d.mipmap == FilterMode::Linear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
  glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, GLint(min));
  glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, d.lod_min);
  glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, d.lod_max);
  glSamplerParameteri(name, GL_TEXTURE_COMPARE_MODE, GL_NONE);
  detail::label_object(GL_SAMPLER, name, d.label);
  Sampler s;
  s.obj_ = std::make_shared<detail::SamplerObject>(
      detail::SamplerObject{detail::UniqueGl<detail::DeleteSampler>(ctx_, name)});
  return s;
}

Buffer Device::create_buffer(const BufferDescriptor& desc) const {
  ctx_->make_current();
  GLuint name = 0;
  glGenBuffers(1, &name);
  glBindBuffer(GL_COPY_WRITE_BUFFER, name);
  // The usage is only a hint to the driver about placement. The null data pointer below reserves
  // the size and leaves the contents undefined.
  GLenum hint = (desc.usage & buffer_usage::kMapRead) ? GL_STREAM_READ : GL_STREAM_DRAW;
  glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(desc.size), nullptr, hint);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  detail::label_object(GL_BUFFER, name, desc.label);
  ++ctx_->stats.buffers_created;
  Buffer b;
  b.obj_ = std::make_shared<detail::BufferObject>();
  b.obj_->name = detail::UniqueGl<detail::DeleteBuffer>(ctx_, name);
  b.obj_->desc = desc;
  return b;
}

Buffer Device::create_buffer_init(const std::string& label, std::span<const uint8_t> contents,
                                  uint32_t usage) const {
  Buffer b = create_buffer({label, contents.size(), usage});
  queue().write_buffer(b, 0, contents);
  return b;
}

// Slots are numbered per type in layout order, not by binding number: with a uniform buffer at 0,
// a sampler at 1 and textures at 2 and 3, the textures land in units 0 and 1.
BindGroup Device::create_bind_group(const BindGroupDescriptor& desc) const {
  auto obj = std::make_shared<detail::BindGroupObject>();
  for (const BindGroupLayoutEntry& slot : desc.layout->entries) {
    const BindGroupEntry* e = nullptr;
    // When several entries name the same binding, the last one wins.
    for (const BindGroupEntry& c : desc.entries)
      if (c.binding == slot.binding) e = &c;
    switch (slot.type) {
      case BindingType::UniformBuffer:
        // A missing buffer still pushes null, since the index is the binding point and later
        // buffers would otherwise shift down. Textures below follow the same rule.
        obj->uniform_buffers.push_back(e && e->buffer ? e->buffer->obj_ : nullptr);
        break;
      case BindingType::FilteringSampler:
        if (e && e->sampler) obj->sampler = e->sampler->obj_;
        break;
      case BindingType::FloatTexture2D:
        obj->textures.push_back(e && e->view ? e->view->obj_ : nullptr);
        break;
    }
    if (!e) spdlog::error("gpu: bind group '{}' leaves binding {} empty", desc.label, slot.binding);
  }
  BindGroup g;
  g.obj_ = std::move(obj);
  return g;
}

void Device::poll(bool wait) const {
  ctx_->make_current();
  if (wait) glFinish();
  // The list is taken out first because the loop and the callbacks may append to pending_maps;
  // whatever they add waits for the next poll.
  auto pending = std::move(ctx_->pending_maps);
  ctx_->pending_maps.clear();
  for (auto& weak : pending) {
    auto obj = weak.lock();
    // Also skips a buffer queued twice, whose callback was already taken by the earlier entry.
    if (!obj || !obj->pending_map) continue;
    if (obj->fence) {
      // Without wait the timeout is 0, so this only tests the fence. The flush bit submits the
      // fence to the GPU; otherwise repeated tests might never see it signalled.
      GLenum r = glClientWaitSync(obj->fence, GL_SYNC_FLUSH_COMMANDS_BIT, wait ? GLuint64(-1) : 0);
      if (r == GL_TIMEOUT_EXPIRED) {
        ctx_->pending_maps.push_back(obj);
        continue;
      }
      glDeleteSync(obj->fence);
      obj->fence = nullptr;
    }
    MapStatus status = MapStatus::Error;
    // A buffer that is still mapped reports Error, as GL cannot map it twice; unmap has to come
    // first.
    if (!switches::fail_buffer_map() && !obj->mapped) {
      glBindBuffer(GL_COPY_READ_BUFFER, obj->name.get());
      void* p =
          glMapBufferRange(GL_COPY_READ_BUFFER, 0, GLsizeiptr(obj->desc.size), GL_MAP_READ_BIT);
      glBindBuffer(GL_COPY_READ_BUFFER, 0);
      if (p) {
        obj->mapped = static_cast<const uint8_t*>(p);
        status = MapStatus::Success;
      }
    }
    // Taken out before the call so that the callback can call map_async on the same buffer. The
    // explicit null is needed because a moved-from std::function has an unspecified state.
    auto callback = std::move(obj->pending_map);
    obj->pending_map = nullptr;
    callback(status);
  }
}

}  // namespace quenlory::gpu
