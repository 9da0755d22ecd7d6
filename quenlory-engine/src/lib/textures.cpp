// Uploads, display targets and the render-target pool.
#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/engine.h"
#include "engine/half_float.h"
#include "engine/limits.h"

namespace quenlory {

namespace {
// Makes the textures that pictures are uploaded into and passes draw to, and keeps free render
// targets for reuse. Float pictures are shrunk to the device's limit if need be, converted to half
// floats and written into an RGBA16F texture; 8-bit ones go up as they are. Render targets
// circulate through the `targets` map, keyed by width, height and format: acquire_target takes one
// out or makes it, release_target puts it back, and reserve_target stocks it ahead of use.
constexpr size_t kPoolPerKey = 4;
constexpr uint32_t kRenderUsage = gpu::texture_usage::kCopySrc |
                                  gpu::texture_usage::kTextureBinding |
                                  gpu::texture_usage::kRenderAttachment;
constexpr uint32_t kUploadUsage =
    gpu::texture_usage::kCopyDst | gpu::texture_usage::kTextureBinding;

gpu::TextureDescriptor describe(const char* label, uint32_t w, uint32_t h, gpu::TextureFormat f,
                                uint32_t usage) {
  gpu::TextureDescriptor d;
  d.label = label;
  d.width = w;
  d.height = h;
  d.format = f;
  d.usage = usage;
  return d;
}
}  // namespace

namespace {

GpuTex new_target(const gpu::Device& device, uint32_t width, uint32_t height,
                  gpu::TextureFormat format) {
  return GpuTex::create(device, describe("quenlory-target", width, height, format, kRenderUsage));
}

GpuTex half_texture(const gpu::Device& device, uint32_t width, uint32_t height) {
  return GpuTex::create(device,
                        describe("quenlory-src-16f", std::max(width, 1u), std::max(height, 1u),
                                 gpu::TextureFormat::Rgba16Float, kUploadUsage));
}

// Writes nothing, without a word to the caller, when `half` is too short. Each texel is four
// halves or 8 bytes: 10 rows of a texture 100 wide need 4000 values, sent as 8000 bytes at 800 a
// row.
void write_half(const gpu::Queue& queue, const GpuTex& t, uint32_t y0, uint32_t rows,
                std::span<const uint16_t> half) {
  const size_t need = size_t(t.width) * rows * 4;
  if (rows && half.size() >= need)
    queue.write_texture(t.texture, {reinterpret_cast<const uint8_t*>(half.data()), need * 2},
                        8 * t.width, t.width, rows, y0);
}

GpuTex upload_half(const gpu::Device& device, const gpu::Queue& queue, uint32_t width,
                   uint32_t height, std::span<const uint16_t> half) {
  GpuTex t = half_texture(device, width, height);
  // A zero side still gives a texture one texel long there, but nothing is written to it.
  if (width && height) write_half(queue, t, 0, height, half);
  return t;
}

// Left uninitialised: the pool's threads fault the pages in as they convert.
struct HalfBuffer {
  std::unique_ptr<uint16_t[]> data;
  size_t size = 0;
  operator std::span<const uint16_t>() const { return {data.get(), size}; }
};

HalfBuffer to_half(std::span<const float> in) {
  // make_unique would zero the array first; plain new[] leaves it unset, so convert has to fill
  // all of it.
  HalfBuffer half{std::unique_ptr<uint16_t[]>(new uint16_t[in.size()]), in.size()};
  half_float::convert(in, {half.data.get(), half.size});
  return half;
}

}  // namespace

GpuTex upload_rgba16f(const gpu::Device& device, const gpu::Queue& queue, uint32_t width,
                      uint32_t height, std::span<const float> data) {
  return upload_half(device, queue, width, height, to_half(data));
}

// The texture can be smaller than the image, so later sizes have to come from the texture.
GpuTex Engine::upload_linear(const LinearImage& image) {
  const uint32_t limit = max_texture_dimension();
  auto [w, h] = limits::fit_to_limit(image.width, image.height, limit);
  if (w == image.width && h == image.height)
    return upload_rgba16f(device, queue, image.width, image.height, image.pixels);
  std::vector<float> small = limits::downscale_rgba(image.pixels, image.width, image.height, w, h);
  return upload_rgba16f(device, queue, w, h, small);
}

GpuTex Engine::upload_linear_freeing(LinearImage& image) {
  auto [w, h] = limits::fit_to_limit(image.width, image.height, max_texture_dimension());
  HalfBuffer half =
      w == image.width && h == image.height
          ? to_half(image.pixels)
          : to_half(limits::downscale_rgba(image.pixels, image.width, image.height, w, h));
  // Swapping with an empty vector gives the memory back, which clear() need not do. Done before
  // the texture is made: at 4000 by 3000 the floats take 192 MB and the halves 96 MB.
  std::vector<float>().swap(image.pixels);
  return upload_half(device, queue, w, h, half);
}

GpuTex Engine::source_texture(uint32_t width, uint32_t height) {
  return half_texture(device, width, height);
}

void Engine::write_half_rows(const GpuTex& texture, uint32_t y0, uint32_t rows,
                             std::span<const uint16_t> half) {
  write_half(queue, texture, y0, rows, half);
}

GpuTex Engine::upload_rgba8(uint32_t width, uint32_t height, std::span<const uint8_t> bytes) {
  GpuTex t =
      GpuTex::create(device, describe("quenlory-rgba8", std::max(width, 1u), std::max(height, 1u),
                                      gpu::TextureFormat::Rgba8Unorm, kUploadUsage));
  if (width && height && bytes.size() >= size_t(width) * height * 4)
    queue.write_texture(t.texture, bytes, 4 * width, width, height);
  return t;
}

GpuTex Engine::upload_gray8(uint32_t width, uint32_t height, std::span<const uint8_t> bytes) {
  std::vector<uint8_t> rgba(bytes.size() * 4);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Grey 128 becomes 128, 128, 128, 255: three equal colour bytes, then opaque alpha.
    std::memset(&rgba[i * 4], bytes[i], 3);
    rgba[i * 4 + 3] = 255;
  }
  return upload_rgba8(width, height, rgba);
}

GpuTex Engine::display_target(uint32_t width, uint32_t height, gpu::TextureFormat format) {
  return GpuTex::create(device, describe("quenlory-display", width, height, format, kRenderUsage));
}

// A reused target still holds what was last drawn in it, so the caller must not count on it being
// clear. Sizes are raised to 1 before the lookup, to match the keys that reserve_target fills.
GpuTex Engine::acquire_target(uint32_t width, uint32_t height, gpu::TextureFormat format) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  auto it = targets.find({width, height, format});
  if (it != targets.end() && !it->second.empty()) {
    GpuTex t = std::move(it->second.back());
    it->second.pop_back();
    return t;
  }
  return new_target(device, width, height, format);
}

void Engine::reserve_target(uint32_t width, uint32_t height, gpu::TextureFormat format) {
  // Makes a new target even when one is free: acquiring and releasing would only put the same one
  // back. With four free already, the new one is dropped.
  release_target(new_target(device, std::max(width, 1u), std::max(height, 1u), format));
}

// The key leaves out usage, so a texture made with kUploadUsage must not be given back here:
// acquire_target could hand it out for drawing.
void Engine::release_target(GpuTex tex) {
  const std::weak_ptr<const void> id = tex.texture.identity();
  // Neither owner ordering before the other means both share one owner, so the lent source is
  // never pooled and drawn over. The expired test comes first because two empty pointers would
  // also compare as equal.
  if (!lent_source.expired() && !lent_source.owner_before(id) && !id.owner_before(lent_source))
    return;
  std::vector<GpuTex>& free = targets[{tex.width, tex.height, tex.format}];
  if (free.size() < kPoolPerKey) free.push_back(std::move(tex));
}

}  // namespace quenlory
