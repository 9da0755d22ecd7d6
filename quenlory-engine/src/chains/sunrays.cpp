// The sun rays chain: how open each place is to the sun, a ray march towards
// it on a buffer of 512 pixels' long side, then the rays, disc and glow.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "chains/chain_kit.h"
#include "chains/sun_march_kept.h"
#include "special/kept_from_maps.h"

namespace quenlory::chains {

namespace {
// The depth map in one channel for the march, which reads it 96 times a
// texel: made once and kept on the engine while the map lives.
GpuTex march_depth(EditContext& c, const GpuTex& depth) {
  Engine& e = c.engine;
  const std::vector<uint8_t> key = {'s', 'u', 'n', 'd'};
  if (std::optional<GpuTex> kept = special::kept_from_maps(e, {&depth}, key))
    return std::move(*kept);
  GpuTex near = e.acquire_target(depth.width, depth.height, gpu::TextureFormat::R16Float);
  e.run_pass(c.encoder, "copy", shaders::body("copy"), near, depth, nullptr, nullptr, nullptr, {});
  special::keep_from_maps(e, {&depth}, key, near.share());
  return near;
}

// The march through the openness: the one kept for the same openness, maps
// and uniforms, or one made now. The openness is read back before the march
// only when a march with the same uniforms is kept; else the march is made
// and `head` left for keep_march, once the final pass is sent.
struct Marched {
  GpuTex tex;
  std::optional<std::vector<uint8_t>> head;
};

Marched marched(EditContext& c, const GpuTex& open, const PassUniforms& us,
                std::initializer_list<const GpuTex*> maps, const GpuTex* depth) {
  Engine& e = c.engine;
  std::vector<uint8_t> head = march_head(open, us, depth != nullptr);
  const bool early = march_kept_with(e, head);
  std::optional<std::vector<uint8_t>> key;
  if (early) {
    key = march_key(e, c.encoder, open, head);
    if (key)
      if (std::optional<GpuTex> kept = special::kept_from_maps(e, maps, *key))
        return {std::move(*kept), std::nullopt};
  }
  const shaders::Variant v = march_pass(us.p0[0], us.p0[1], depth != nullptr);
  const std::optional<GpuTex> near =
      depth ? std::optional<GpuTex>(march_depth(c, *depth)) : std::nullopt;
  GpuTex made = e.acquire_target(open.width, open.height, gpu::TextureFormat::R16Float);
  e.run_pass(c.encoder, v.pass, v.text, made, open, near ? &*near : nullptr, nullptr, nullptr, us);
  if (!early) return {std::move(made), std::move(head)};
  if (!key) return {c.keep(std::move(made)).share(), std::nullopt};
  GpuTex out = made.share();
  special::keep_from_maps_replacing(e, maps, std::move(*key), 4, std::move(made));
  return {std::move(out), std::nullopt};
}

// Keeps a march made under `head` for the openness it went through, read
// back after the render's commands so far, the final pass among them.
void keep_march(EditContext& c, const GpuTex& open, GpuTex march, std::vector<uint8_t> head,
                std::initializer_list<const GpuTex*> maps) {
  std::optional<std::vector<uint8_t>> key = march_key(c.engine, c.encoder, open, std::move(head));
  if (!key) {
    c.keep(std::move(march));
    return;
  }
  special::keep_from_maps_replacing(c.engine, maps, std::move(*key), 4, std::move(march));
}
}  // namespace

shaders::Variant march_pass(float sun_x, float sun_y, bool depth) {
  std::vector<std::string_view> switches;
  if (sun_x >= 0 && sun_x <= 1 && sun_y >= 0 && sun_y <= 1) switches.push_back("SUN_INSIDE");
  if (!depth) switches.push_back("SUN_NO_DEPTH");
  return shaders::variant("ls_sun_march", shaders::body("ls_sun_march"), switches);
}

// Openness, march and the depth keep one channel: the march reads each of
// them 96 times a texel. The openness is read back to find a kept march.
std::optional<GpuTex> sunrays(EditContext& c, GpuTex out) {
  Engine& e = c.engine;
  const GpuTex* sky = map_of(c, Aux::Sky);
  const GpuTex* subject = map_of(c, Aux::Subject);
  if (!subject) subject = map_of(c, Aux::Person);
  const GpuTex* depth = map_of(c, Aux::Depth);
  const float f = 512.0f / std::max(c.R, 1.0f);
  const uint32_t w = uint32_t(std::max(std::round(f * float(c.source.width)), 1.0f));
  const uint32_t h = uint32_t(std::max(std::round(f * float(c.source.height)), 1.0f));
  PassUniforms us;
  us.size = c.u.size;
  us.p0 = {0.46f, 0.8025f, 0, 0};
  us.flags = {0, 0, sky ? 1.0f : 0.0f, subject ? 1.0f : 0.0f};
  GpuTex open = e.acquire_target(w, h, gpu::TextureFormat::R16Float);
  e.run_pass(c.encoder, "ls_sun_open", shaders::body("ls_sun_open"), open, c.source, sky, subject,
             nullptr, us);
  us.p0 = {c.u.p1[0], c.u.p1[1], c.u.p1[3], 0};
  us.flags = {0, 0, depth ? 1.0f : 0.0f, 0};
  Marched march = marched(c, open, us, {sky, subject, depth}, depth);
  PassUniforms u2 = c.u;
  u2.p2 = {0.46f, 0.8025f, 0, 0};
  u2.flags = {0, sky ? 1.0f : 0.0f, 1, subject ? 1.0f : 0.0f};
  GpuTex done = finish(c, "t_sunrays", std::move(out), &march.tex, sky, subject, u2);
  if (march.head)
    keep_march(c, open, std::move(march.tex), std::move(*march.head), {sky, subject, depth});
  e.release_target(std::move(open));
  return done;
}

}  // namespace quenlory::chains
