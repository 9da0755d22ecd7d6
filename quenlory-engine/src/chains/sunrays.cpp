// The sun rays chain: how open each place is to the sun, a ray march towards
// it on a buffer of 512 pixels' long side, then the rays, disc and glow.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "chains/chain_kit.h"
#include "chains/depth_steps.h"
#include "chains/sun_march_kept.h"
#include "special/kept_from_maps.h"

namespace quenlory::chains {

namespace {
// Depth maps that step between neighbours by at most this many 8-bit levels
// may be resampled onto the openness's grid for the march's steps: on
// photographs the rays then stay within the reduced roads' bounds of those
// that read the map itself (1.6 levels at the largest at 8, 3 at 24).
// Sharper maps are read themselves.
constexpr float kGentleStep = 8.5f / 255.0f;

// The depth map in one channel for the march, which reads it 96 times a
// texel, and whether it steps gently enough for the openness's grid: made
// once and kept on the engine while the map lives.
struct MarchDepth {
  GpuTex tex;
  bool gentle;
};

MarchDepth march_depth(EditContext& c, const GpuTex& depth) {
  Engine& e = c.engine;
  for (uint8_t gentle : {0, 1})
    if (std::optional<GpuTex> kept =
            special::kept_from_maps(e, {&depth}, {'s', 'u', 'n', 'd', gentle}))
      return {std::move(*kept), gentle == 1};
  GpuTex near = e.acquire_target(depth.width, depth.height, gpu::TextureFormat::R16Float);
  e.run_pass(c.encoder, "copy", shaders::body("copy"), near, depth, nullptr, nullptr, nullptr, {});
  const std::optional<float> step = largest_step(e, c.encoder, near);
  const bool gentle = step && *step <= kGentleStep;
  special::keep_from_maps(e, {&depth}, {'s', 'u', 'n', 'd', uint8_t(gentle)}, near.share());
  return {std::move(near), gentle};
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
                std::initializer_list<const GpuTex*> maps, const GpuTex* near, bool packed) {
  Engine& e = c.engine;
  std::vector<uint8_t> head = march_head(open, us, near != nullptr, packed);
  const bool early = march_kept_with(e, head);
  std::optional<std::vector<uint8_t>> key;
  if (early) {
    key = march_key(e, c.encoder, open, head);
    if (key)
      if (std::optional<GpuTex> kept = special::kept_from_maps(e, maps, *key))
        return {std::move(*kept), std::nullopt};
  }
  const shaders::Variant v = march_pass(us.p0[0], us.p0[1], near != nullptr, packed);
  GpuTex made = e.acquire_target(open.width, open.height, gpu::TextureFormat::R16Float);
  e.run_pass(c.encoder, v.pass, v.text, made, open, near, nullptr, nullptr, us);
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

shaders::Variant march_pass(float sun_x, float sun_y, bool depth, bool packed) {
  std::vector<std::string_view> switches;
  if (sun_x >= 0 && sun_x <= 1 && sun_y >= 0 && sun_y <= 1) switches.push_back("SUN_INSIDE");
  if (!depth) switches.push_back("SUN_NO_DEPTH");
  if (depth && packed) switches.push_back("SUN_DEPTH_PACKED");
  return shaders::variant("ls_sun_march", shaders::body("ls_sun_march"), switches);
}

// The march reads the openness 96 times a texel, and as often the depth,
// which the openness holds in a second channel on its own grid off the
// full-size road when the map steps gently. The openness is read back to
// find a kept march.
std::optional<GpuTex> sunrays(EditContext& c, GpuTex out) {
  Engine& e = c.engine;
  const GpuTex* sky = map_of(c, Aux::Sky);
  const GpuTex* subject = map_of(c, Aux::Subject);
  if (!subject) subject = map_of(c, Aux::Person);
  const GpuTex* depth = map_of(c, Aux::Depth);
  const float f = 512.0f / std::max(c.R, 1.0f);
  const uint32_t w = uint32_t(std::max(std::round(f * float(c.source.width)), 1.0f));
  const uint32_t h = uint32_t(std::max(std::round(f * float(c.source.height)), 1.0f));
  const std::optional<MarchDepth> near =
      depth ? std::optional<MarchDepth>(march_depth(c, *depth)) : std::nullopt;
  const bool packed = near && near->gentle && !e.full_size_blurs;
  PassUniforms us;
  us.size = c.u.size;
  us.p0 = {0.46f, 0.8025f, 0, 0};
  us.flags = {packed ? 1.0f : 0.0f, 0, sky ? 1.0f : 0.0f, subject ? 1.0f : 0.0f};
  GpuTex open =
      e.acquire_target(w, h, packed ? gpu::TextureFormat::Rg16Float : gpu::TextureFormat::R16Float);
  e.run_pass(c.encoder, "ls_sun_open", shaders::body("ls_sun_open"), open, c.source, sky, subject,
             packed ? &near->tex : nullptr, us);
  us.p0 = {c.u.p1[0], c.u.p1[1], c.u.p1[3], 0};
  us.flags = {0, 0, depth ? 1.0f : 0.0f, 0};
  Marched march = marched(c, open, us, {sky, subject, depth}, near ? &near->tex : nullptr, packed);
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
