// Toolkit texture ids for textures the program replaces: an id keeps its
// value for the run while the GL texture behind it changes; the draw lists
// are pointed at the current texture just before they are drawn.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <imgui.h>

namespace quenlory {

class TextureIds {
 public:
  // A new id showing the GL texture `name`.
  ImTextureID register_texture(uint32_t name);
  // The id shows `name` from now on.
  void update(ImTextureID id, uint32_t name);
  // The GL texture the id shows, 0 for an unknown id.
  uint32_t current(ImTextureID id) const;
  // Rewrites the ids in the draw data to their GL textures.
  void resolve(ImDrawData* data) const;

 private:
  struct Slot {
    uint32_t name = 0;
  };
  std::vector<std::unique_ptr<Slot>> slots_;  // the slot's address is the id
};

}  // namespace quenlory
