// Stable toolkit ids over replaceable GL textures.
#include "ui/kit/texture_ids.h"

namespace quenlory {

// Uses the heap address of a slot as the texture id, so the id stays valid when the vector grows
// and when the GL name inside is replaced.
ImTextureID TextureIds::register_texture(uint32_t name) {
  slots_.push_back(std::make_unique<Slot>(Slot{name}));
  return static_cast<ImTextureID>(slots_.back().get());
}

void TextureIds::update(ImTextureID id, uint32_t name) {
  for (auto& s : slots_)
    if (static_cast<ImTextureID>(s.get()) == id) s->name = name;
}

uint32_t TextureIds::current(ImTextureID id) const {
  for (const auto& s : slots_)
    if (static_cast<ImTextureID>(s.get()) == id) return s->name;
  return 0;
}

// Rewrites slot ids to GL names in place just before drawing; ids that match no slot pass through
// unchanged.
void TextureIds::resolve(ImDrawData* data) const {
  if (!data || slots_.empty()) return;
  for (int i = 0; i < data->CmdListsCount; ++i) {
    for (ImDrawCmd& cmd : data->CmdLists[i]->CmdBuffer) {
      for (const auto& s : slots_) {
        if (cmd.TextureId == static_cast<ImTextureID>(s.get())) {
          cmd.TextureId = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(s->name));
          break;
        }
      }
    }
  }
}

}  // namespace quenlory
