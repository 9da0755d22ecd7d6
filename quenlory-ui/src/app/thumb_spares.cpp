// The thumbnail cache's spare textures.
#include "ui/app/thumb_spares.h"

namespace quenlory {

// At the cap the oldest spare makes room for the new one; a cap of 0 turns keeping off.
void ThumbSpares::keep(GpuTex tex) {
  if (cap == 0) return;
  if (textures.size() >= cap) textures.erase(textures.begin());
  textures.push_back(std::move(tex));
}

std::optional<GpuTex> ThumbSpares::take(uint32_t width, uint32_t height) {
  for (auto it = textures.rbegin(); it != textures.rend(); ++it)
    if (it->width == width && it->height == height) {
      GpuTex tex = std::move(*it);
      // A reverse iterator's base() points one element further on, so stepping once more first
      // gives the element just moved from.
      textures.erase(std::next(it).base());
      return tex;
    }
  return std::nullopt;
}

GpuTex thumb_texture(Engine& engine, ThumbSpares& spares, uint32_t width, uint32_t height,
                     std::span<const uint8_t> pixels) {
  // A spare is overwritten only when the pixels fill it at four bytes each; the size_t cast keeps
  // the product from wrapping in 32 bits. Other input goes to the upload below.
  if (width && height && pixels.size() >= size_t(width) * height * 4)
    if (auto tex = spares.take(width, height)) {
      engine.queue.write_texture(tex->texture, pixels, 4 * width, width, height);
      return std::move(*tex);
    }
  return engine.upload_rgba8(width, height, pixels);
}

}  // namespace quenlory
