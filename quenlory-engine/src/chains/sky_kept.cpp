// The sky chain's kept textures: the sky map's blurs by map and radius, the
// placed sky and its reflection by the sky picture, the maps and a key of
// every slider and size they read.
#include "chains/sky_kept.h"

#include <cstring>
#include <vector>

#include "chains/sky_placed_blur.h"
#include "engine/chain_helpers.h"
#include "engine/shaders.h"
#include "special/kept_blurs.h"
#include "special/kept_from_maps.h"

namespace quenlory::chains {

namespace {

// What a placement reads besides its textures: the frame, the sky
// picture's size, warmth, brightness, haze, defocus, offset, flip and
// horizon shift, the road, and which of the two it is.
std::vector<uint8_t> placement_key(const GpuTex& picture, const PassUniforms& us, char which,
                                   bool full_size) {
  const float fields[] = {float(picture.width),
                          float(picture.height),
                          us.p0[1],
                          us.p0[2],
                          us.p1[0],
                          us.p1[1],
                          us.p1[2],
                          us.p1[3],
                          us.p2[2],
                          us.p3[0],
                          us.p3[1],
                          full_size ? 1.0f : 0.0f};
  std::vector<uint8_t> key = {'s', 'k', 'y', uint8_t(which)};
  key.resize(key.size() + sizeof fields);
  std::memcpy(key.data() + 4, fields, sizeof fields);
  return key;
}

GpuTex calm_sky(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& picture, const GpuTex& sky,
                const GpuTex& st, const GpuTex& sb, const PassUniforms& us) {
  const float R = float(std::max(picture.width, picture.height));
  // Defocused, the sky is only ever read blurred.
  const float soft = us.p1[1] * 0.012f * R;
  GpuTex placed = soft > 0
                      ? placed_blur(e, encoder, picture, sky, st, us, soft, 2.0f,
                                    [&](const GpuTex& t) { return wide_blur(e, encoder, t, soft); })
                      : run_sized_pass(e, encoder, "sky_place", shaders::body("sky_place"), picture,
                                       &sky, &st, nullptr, us);
  GpuTex pb =
      wide_blur(e, encoder, placed, R * 0.025f * float(placed.width) / float(picture.width));
  GpuTex calm = e.acquire_target(picture.width, picture.height, gpu::TextureFormat::Rgba16Float);
  e.run_pass(encoder, "sky_calm", shaders::body("sky_calm"), calm, placed, &pb, &sb, nullptr, us);
  e.release_target(std::move(placed));
  e.release_target(std::move(pb));
  return calm;
}

GpuTex reflected_sky(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& picture,
                     const GpuTex& sky, const GpuTex& st, PassUniforms u) {
  const float R = float(std::max(picture.width, picture.height));
  u.p4 = {1, 0, 0, 0};
  // Read once, through a ripple, into a tint: a blur on fewer texels serves.
  return placed_blur(e, encoder, picture, sky, st, u, R * 0.0015f, 1.25f,
                     [&](const GpuTex& t) { return blur_any(e, encoder, t, R * 0.0015f); });
}

// The kept texture for maps and key, made by `make` and kept when missing.
template <typename Make>
GpuTex kept_or_made(Engine& e, std::initializer_list<const GpuTex*> maps, std::vector<uint8_t> key,
                    Make make) {
  if (auto kept = special::kept_from_maps(e, maps, key)) return std::move(*kept);
  GpuTex made = make();
  GpuTex out = made.share();
  special::keep_from_maps(e, maps, std::move(key), std::move(made));
  return out;
}

}  // namespace

GpuTex kept_map_blur(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& map, float radius) {
  special::tidy_kept_blurs(e);
  if (const GpuTex* kept = special::kept_blur(e, map, radius)) return kept->share();
  return special::keep_blur(e, map, radius, wide_blur(e, encoder, map, radius)).share();
}

PlacedSky placed_sky(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& picture,
                     const GpuTex& sky, const GpuTex& map, const GpuTex* water, const GpuTex& st,
                     const GpuTex& sb, const PassUniforms& us, bool reflect) {
  PlacedSky out;
  out.calm = kept_or_made(e, {&sky, &map}, placement_key(picture, us, 'c', e.full_size_blurs),
                          [&] { return calm_sky(e, encoder, picture, sky, st, sb, us); });
  if (reflect)
    out.reflection =
        kept_or_made(e, {&sky, &map, water}, placement_key(picture, us, 'r', e.full_size_blurs),
                     [&] { return reflected_sky(e, encoder, picture, sky, st, us); });
  return out;
}

}  // namespace quenlory::chains
