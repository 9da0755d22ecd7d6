// The engine's kept map blurs: found by the map object, the sigma and the
// road, given back to the pool when dropped.
#include "special/kept_blurs.h"

#include <utility>

namespace quenlory::special {

namespace {
constexpr size_t kMostKept = 8;

bool same(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}
}  // namespace

void tidy_kept_blurs(Engine& e) {
  auto& kept = e.kept_blurs;
  for (auto it = kept.begin(); it != kept.end();) {
    if (it->map.expired()) {
      e.release_target(std::move(it->tex));
      it = kept.erase(it);
    } else {
      ++it;
    }
  }
  while (kept.size() > kMostKept) {
    e.release_target(std::move(kept.front().tex));
    kept.pop_front();
  }
}

const GpuTex* kept_blur(Engine& e, const GpuTex& map, float sigma) {
  const std::weak_ptr<const void> key = map.texture.identity();
  for (const Engine::KeptBlur& k : e.kept_blurs)
    if (same(k.map, key) && k.sigma == sigma && k.full_size == e.full_size_blurs) return &k.tex;
  return nullptr;
}

const GpuTex& keep_blur(Engine& e, const GpuTex& map, float sigma, GpuTex blur) {
  e.kept_blurs.push_back({map.texture.identity(), sigma, e.full_size_blurs, std::move(blur)});
  return e.kept_blurs.back().tex;
}

}  // namespace quenlory::special
