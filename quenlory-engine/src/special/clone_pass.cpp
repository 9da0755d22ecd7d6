// Clone and heal spots: the spot list from the edit and one pass a spot.
#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/shaders.h"
#include "special/chain_kit.h"
#include "special/special_lists.h"

namespace quenlory::passes::clone_pass {

namespace {
std::optional<std::array<float, 2>> point_of(const JsonValue* v) {
  const JsonValue::Array* a = v ? v->as_array() : nullptr;
  if (!a || a->size() < 2) return std::nullopt;
  auto x = (*a)[0].as_f64(), y = (*a)[1].as_f64();
  if (!x || !y) return std::nullopt;
  return std::array<float, 2>{float(*x), float(*y)};
}

float number_of(const JsonValue::Object& o, std::string_view key, float fallback) {
  const JsonValue* v = o.find(key);
  auto n = v ? v->as_f64() : std::nullopt;
  return n ? float(*n) : fallback;
}
}  // namespace

std::vector<Spot> spot_list(const ParamMap& params) {
  std::vector<Spot> out;
  const JsonValue* v = params.find("spots");
  const JsonValue::Array* list = v ? v->as_array() : nullptr;
  if (!list) return out;
  for (const JsonValue& item : *list) {
    if (out.size() >= kMaxSpots) break;
    const JsonValue::Object* o = item.as_object();
    if (!o) continue;
    auto from = point_of(o->find("from")), to = point_of(o->find("to"));
    if (!from || !to) continue;
    Spot s;
    s.size = number_of(*o, "size", 0);
    // The spot editor writes 0..100; anything beyond is held to the patch.
    s.opacity = std::min(number_of(*o, "opacity", 100) / 100, 1.0f);
    if (!(s.size > 0) || !(s.opacity > 0)) continue;
    s.softness = std::clamp(number_of(*o, "softness", 0) / 100, 0.0f, 1.0f);
    const JsonValue* mode = o->find("mode");
    const std::string* m = mode ? mode->as_string() : nullptr;
    s.heal = !(m && *m == "clone");
    std::vector<std::array<float, 2>> points;
    if (const JsonValue* pv = o->find("points"); pv && pv->as_array())
      for (const JsonValue& p : *pv->as_array())
        if (auto q = point_of(&p)) points.push_back(*q);
    if (points.size() < 2) {
      s.from = *from;
      s.to = *to;
      out.push_back(s);
      continue;
    }
    for (const auto& p : points) {
      if (out.size() >= kMaxSpots) break;
      s.from = {p[0] + (*from)[0], p[1] + (*from)[1]};
      s.to = {p[0] + (*to)[0], p[1] + (*to)[1]};
      out.push_back(s);
    }
  }
  return out;
}

}  // namespace quenlory::passes::clone_pass

namespace quenlory::special {

namespace {
// Where a spot draws and what it reads.
struct Placed {
  gpu::PixelRect writes, near_to, near_from;
};

bool meet(const gpu::PixelRect& a, const gpu::PixelRect& b) {
  return a.width && a.height && b.width && b.height && a.x < b.x + b.width && b.x < a.x + a.width &&
         a.y < b.y + b.height && b.y < a.y + a.height;
}

// Whether a spot reads or draws where an earlier one of its group draws.
bool clashes(const std::vector<Placed>& group, const Placed& p) {
  return std::any_of(group.begin(), group.end(), [&](const Placed& q) {
    return meet(q.writes, p.writes) || meet(q.writes, p.near_to) || meet(q.writes, p.near_from);
  });
}
// The spots' uniforms p0 and p1 as two Rgba32Float texels a row.
GpuTex spot_table(Engine& e, const std::vector<float>& rows) {
  gpu::TextureDescriptor d;
  d.label = "quenlory-spots";
  d.width = 2;
  d.height = uint32_t(rows.size() / 8);
  d.format = gpu::TextureFormat::Rgba32Float;
  d.usage = gpu::texture_usage::kCopyDst | gpu::texture_usage::kTextureBinding;
  GpuTex t = GpuTex::create(e.device, d);
  e.queue.write_texture(t.texture, {reinterpret_cast<const uint8_t*>(rows.data()), rows.size() * 4},
                        32, 2, d.height, 0);
  return t;
}
}  // namespace

std::optional<GpuTex> run_clone(Chain& c) {
  const auto spots = passes::clone_pass::spot_list(c.params());
  if (spots.empty()) return std::nullopt;
  // Each spot changes only its disc: the passes draw just there. Spots that
  // neither read nor draw where another of them draws are drawn as one turn.
  LocalTurns turns(c.e, c.enc, c.src);
  std::vector<Placed> group;
  std::vector<LocalTurns::Draw> draws;
  // The heal spots of the group: their draws and uniforms, whose rims are
  // all measured in one pass, a row a spot.
  std::vector<size_t> heals;
  std::vector<float> table;
  const auto draw_group = [&](bool last = false) {
    std::optional<GpuTex> rims;
    if (!heals.empty()) {
      const GpuTex spots = spot_table(c.e, table);
      rims = c.e.acquire_target(40, uint32_t(heals.size()), gpu::TextureFormat::Rgba32Float);
      const shaders::Variant v =
          shaders::variant("t_clone_rim", shaders::body("t_clone_rim"), {"RIM_TABLE"});
      c.e.run_pass(c.enc, v.pass, v.text, *rims, turns.from(), &spots, nullptr, nullptr, c.base);
      for (size_t j = 0; j < heals.size(); ++j) {
        draws[heals[j]].aux1 = &*rims;
        draws[heals[j]].u.p2[0] = float(j);
      }
    }
    if (!last || !turns.side_by_side_closing(draws, c.closing)) turns.side_by_side(draws);
    draws.clear();
    group.clear();
    heals.clear();
    table.clear();
    c.give(rims);
  };
  const float W = float(c.w), H = float(c.h);
  for (const auto& s : spots) {
    PassUniforms u = c.base;
    u.p0 = {s.to[0], s.to[1], s.from[0], s.from[1]};
    u.p1 = {std::max(s.size * c.L * 0.5f, 1.0f), s.softness, s.opacity, s.heal ? 1.0f : 0.0f};
    // The whole-pixel shift of the pass, and the reach of its reads: the
    // rim of a heal spot lies out to 1.16 radii.
    const float tx = s.to[0] * W, ty = s.to[1] * H;
    const float sx = tx + std::round(s.from[0] * W - tx), sy = ty + std::round(s.from[1] * H - ty);
    const float reach = (s.heal ? 1.16f : 1.0f) * u.p1[0] + 2;
    const Placed p{disc_area(tx, ty, u.p1[0], c.w, c.h), disc_area(tx, ty, reach, c.w, c.h),
                   disc_area(sx, sy, reach, c.w, c.h)};
    if (clashes(group, p)) draw_group();
    group.push_back(p);
    // The rasteriser runs the healing code even where it is switched off;
    // the rim, the same for every pixel of a spot, is measured beforehand.
    const shaders::Variant v =
        s.heal ? shaders::Variant{"t_clone", shaders::body("t_clone")}
               : shaders::variant("t_clone", shaders::body("t_clone"), {"CLONE_COPY"});
    if (s.heal) {
      heals.push_back(draws.size());
      table.insert(table.end(), u.p0.begin(), u.p0.end());
      table.insert(table.end(), u.p1.begin(), u.p1.end());
    }
    draws.push_back({v.pass, v.text, nullptr, nullptr, u, p.writes});
  }
  draw_group(true);
  return turns.take();
}

}  // namespace quenlory::special
