// The render's maps and landmarks in the working frame, with the engine's
// cache of framed maps.
#include "engine/framed_inputs.h"

#include <algorithm>
#include <cmath>

#include "engine/geometry.h"
#include "engine/shaders.h"

namespace quenlory {

namespace {

// Most framed maps kept at once. The list runs from the latest used to the oldest, so the one
// dropped past this is the one unused for longest.
constexpr size_t kFramedKept = 8;

// Leaves out the uniforms' size, which framed_map sets for its own target; the cache compares the
// target's width and height instead.
bool same_geo(const PassUniforms& a, const PassUniforms& b) {
  return a.p0 == b.p0 && a.p1 == b.p1 && a.p2 == b.p2 && a.p3 == b.p3;
}

// Compares owners, not pointers, so neither side has to be locked and an expired one can still be
// compared.
bool same_object(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// A map of the same keys whose textures are shares of the given ones; a LutTex has no share of its
// own, so its texture is shared and its size copied beside it.
template <typename M>
M shared_all(const M& from) {
  M out;
  for (const auto& [k, v] : from) {
    if constexpr (std::is_same_v<typename M::mapped_type, LutTex>)
      out.emplace(k, LutTex{v.tex.share(), v.size});
    else
      out.emplace(k, v.share());
  }
  return out;
}

// The reference returned points into the cache, where the next call may move or drop entries:
// callers share the texture at once.
const GpuTex& framed_map(Engine& e, gpu::CommandEncoder& enc, const GpuTex& map, const Geometry& g,
                         const PassUniforms& geo, uint32_t sw, uint32_t sh, uint32_t W,
                         uint32_t H) {
  const auto [fw, fh] = framed_map_size(g, map.width, sw, sh, W, H);
  const std::weak_ptr<const void> key = map.texture.identity();
  auto& kept = e.framed_maps;
  // An entry whose source map is gone can never match again, so it would only hold a texture and a
  // place.
  std::erase_if(kept, [](const Engine::FramedMap& f) { return f.map.expired(); });
  for (auto it = kept.begin(); it != kept.end(); ++it)
    if (same_object(it->map, key) && same_geo(it->geo, geo) && it->tex.width == fw &&
        it->tex.height == fh) {
      // Brings the match to the front and keeps the others in order, so that the resize below
      // drops the oldest.
      std::rotate(kept.begin(), it, it + 1);
      return kept.front().tex;
    }
  PassUniforms u = geo;
  u.size = size_of(float(fw), float(fh));
  GpuTex out = e.display_target(fw, fh, map.format);
  e.run_pass(enc, "fetch_geo", shaders::body("fetch_geo"), out, map, nullptr, nullptr, nullptr, u);
  kept.insert(kept.begin(), Engine::FramedMap{key, geo, std::move(out)});
  if (kept.size() > kFramedKept) kept.resize(kFramedKept);
  return kept.front().tex;
}

}  // namespace

// Names come once each, in the order first met: the edits' masks, each layer's mask and then its
// edits', and last the shown mask, which may be null.
std::vector<std::string> object_pictures(const Recipe& recipe, const Mask* shown) {
  std::vector<std::string> out;
  const auto add = [&](const Mask* m) {
    if (!m) return;
    for (const MaskNode& n : m->nodes)
      if (const auto* o = std::get_if<MaskShape::Object>(&n.shape.v); o && !o->asset.empty())
        if (std::find(out.begin(), out.end(), o->asset) == out.end()) out.push_back(o->asset);
  };
  // Takes the optional by reference because the pointer it returns points into the recipe.
  const auto of = [](const std::optional<Mask>& m) { return m ? &*m : nullptr; };
  for (const Edit& e : recipe.edits) add(of(e.mask));
  for (const Layer& l : recipe.layers) {
    add(of(l.mask));
    for (const Edit& e : l.edits) add(of(e.mask));
  }
  add(shown);
  return out;
}

// The working size, or less where the map is coarser than the working picture. For an uncropped,
// unturned 4000 x 3000 source worked at 2000 x 1500, a map 1000 wide has 0.25 texels a source
// pixel against 0.5 working pixels, so k is 0.5 and the result 1000 x 750. A map 3000 wide gives k
// = 1 and the full 2000 x 1500.
std::pair<uint32_t, uint32_t> framed_map_size(const Geometry& g, uint32_t map_width, uint32_t sw,
                                              uint32_t sh, uint32_t W, uint32_t H) {
  const bool odd = (g.quarter & 1u) != 0;
  const double ws = odd ? sh : sw, hs = odd ? sw : sh;
  const double cw = std::max(std::round(double(g.crop[2]) * ws), 1.0);
  const double ch = std::max(std::round(double(g.crop[3]) * hs), 1.0);
  const double working = double(std::max(W, H)) / std::max(cw, ch);  // pixels a source pixel
  const double mapped = double(map_width) / std::max(sw, 1u);
  const double k = std::min(1.0, mapped / working);
  // The small step back keeps a product a rounding error above a whole number from gaining a
  // texel.
  return {std::max(uint32_t(std::ceil(W * k - 1e-6)), 1u),
          std::max(uint32_t(std::ceil(H * k - 1e-6)), 1u)};
}

std::optional<RenderInputs> framed_inputs(Engine& e, gpu::CommandEncoder& enc,
                                          const RenderInputs& in, const Geometry& g,
                                          const PassUniforms& geo, uint32_t sw, uint32_t sh,
                                          uint32_t W, uint32_t H,
                                          const std::vector<std::string>& objects) {
  // A name with no picture in the inputs doesn't count here and is passed over below.
  const bool any_object = std::any_of(objects.begin(), objects.end(),
                                      [&](const std::string& n) { return in.pictures.count(n); });
  if (render::fetch_switches(geo).size() == 1 ||
      (in.maps.empty() && in.faces.empty() && !any_object))
    return std::nullopt;
  RenderInputs out;
  for (const auto& [kind, map] : in.maps)
    out.maps.emplace(kind, framed_map(e, enc, map, g, geo, sw, sh, W, H).share());
  for (const auto& face : in.faces) {
    auto& f = out.faces.emplace_back();
    f.reserve(face.size());
    for (const auto& p : face) {
      const auto [x, y] = geometry::source_to_out(g, sw, sh, p[0], p[1]);
      f.push_back({x, y});
    }
  }
  out.skies = shared_all(in.skies);
  out.pictures = shared_all(in.pictures);
  // The named pictures replace the plain shares made just above, which emplace would have kept.
  for (const std::string& name : objects)
    if (auto it = in.pictures.find(name); it != in.pictures.end())
      out.pictures.insert_or_assign(name,
                                    framed_map(e, enc, it->second, g, geo, sw, sh, W, H).share());
  out.luts = shared_all(in.luts);
  out.dcp_luts = shared_all(in.dcp_luts);
  out.gains = shared_all(in.gains);
  out.patch_rects = in.patch_rects;
  out.as_shot_kelvin = in.as_shot_kelvin;
  return out;
}

}  // namespace quenlory
