// Textures a chain makes from maps alone, kept on the engine for its next
// renders while those maps live: a drag of the chain's sliders then reads
// them instead of making them again.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "engine/engine.h"

namespace quenlory::special {

// The texture kept for these maps (null ones stand for none) and key, as a
// share that stays valid for the render; none when nothing is kept.
std::optional<GpuTex> kept_from_maps(Engine& e, std::initializer_list<const GpuTex*> maps,
                                     const std::vector<uint8_t>& key);
// Keeps the texture for the maps and key, in place of an older one; the
// texture's contents must follow from them alone.
void keep_from_maps(Engine& e, std::initializer_list<const GpuTex*> maps, std::vector<uint8_t> key,
                    GpuTex tex);
// keep_from_maps in place of every texture kept for the same maps whose key
// begins with the same first `prefix` bytes: one texture of a kind for a
// set of maps, so that one made for every step of a drag does not push the
// others out.
void keep_from_maps_replacing(Engine& e, std::initializer_list<const GpuTex*> maps,
                              std::vector<uint8_t> key, size_t prefix, GpuTex tex);

}  // namespace quenlory::special
