// Kept textures per maps and key, the most recent first; those whose maps
// are gone go back to the pool.
#include "special/kept_from_maps.h"

#include <algorithm>
#include <memory>

namespace quenlory::special {

namespace {
// Studio light keeps one texture, depth of field up to five, skin its mask,
// near blocks and the mask's part of its spot search, the background its
// band flags, the sky its placed sky and reflection, sun rays their depth
// and march; one render of a recipe never drops what it keeps itself.
constexpr size_t kKept = 14;

std::vector<std::weak_ptr<const void>> identities(std::initializer_list<const GpuTex*> maps) {
  std::vector<std::weak_ptr<const void>> out;
  for (const GpuTex* m : maps)
    if (m) out.push_back(m->texture.identity());
  return out;
}

bool same(const std::vector<std::weak_ptr<const void>>& a,
          const std::vector<std::weak_ptr<const void>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].owner_before(b[i]) || b[i].owner_before(a[i])) return false;
  return true;
}

void drop_stale(Engine& e) {
  auto& kept = e.kept_from_maps;
  for (auto it = kept.begin(); it != kept.end();) {
    const bool gone = std::any_of(it->maps.begin(), it->maps.end(),
                                  [](const std::weak_ptr<const void>& m) { return m.expired(); });
    if (!gone) {
      ++it;
      continue;
    }
    e.release_target(std::move(it->tex));
    it = kept.erase(it);
  }
}
}  // namespace

std::optional<GpuTex> kept_from_maps(Engine& e, std::initializer_list<const GpuTex*> maps,
                                     const std::vector<uint8_t>& key) {
  drop_stale(e);
  const auto ids = identities(maps);
  for (const Engine::KeptFromMaps& k : e.kept_from_maps)
    if (k.key == key && same(k.maps, ids)) return k.tex.share();
  return std::nullopt;
}

void keep_from_maps(Engine& e, std::initializer_list<const GpuTex*> maps, std::vector<uint8_t> key,
                    GpuTex tex) {
  drop_stale(e);
  auto& kept = e.kept_from_maps;
  kept.insert(kept.begin(), Engine::KeptFromMaps{identities(maps), std::move(key), std::move(tex)});
  while (kept.size() > kKept) {
    e.release_target(std::move(kept.back().tex));
    kept.pop_back();
  }
}

void keep_from_maps_replacing(Engine& e, std::initializer_list<const GpuTex*> maps,
                              std::vector<uint8_t> key, size_t prefix, GpuTex tex) {
  const auto ids = identities(maps);
  prefix = std::min(prefix, key.size());
  auto& kept = e.kept_from_maps;
  for (auto it = kept.begin(); it != kept.end();) {
    if (same(it->maps, ids) && it->key.size() >= prefix &&
        std::equal(key.begin(), key.begin() + std::ptrdiff_t(prefix), it->key.begin())) {
      e.release_target(std::move(it->tex));
      it = kept.erase(it);
    } else {
      ++it;
    }
  }
  keep_from_maps(e, maps, std::move(key), std::move(tex));
}

}  // namespace quenlory::special
