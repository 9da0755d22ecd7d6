// What the chains of their own share: the maps of the render inputs, one pass
// into a pool target of any size, and the chain road of each tool.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "engine/chain_helpers.h"
#include "engine/edit_context.h"
#include "engine/shaders.h"
#include "lib/joined_pass.h"
#include "lib/many_pass.h"

namespace quenlory::chains {

inline const GpuTex* map_of(const EditContext& c, Aux kind) {
  auto it = c.inputs.maps.find(kind);
  return it == c.inputs.maps.end() ? nullptr : &it->second;
}

// The named pass from src into a new w x h Rgba16Float pool target.
inline GpuTex pass_to(EditContext& c, std::string_view name, uint32_t w, uint32_t h,
                      const GpuTex& src, const GpuTex* a1, const GpuTex* a2, const GpuTex* a3,
                      const PassUniforms& u) {
  GpuTex t = c.engine.acquire_target(w, h, gpu::TextureFormat::Rgba16Float);
  c.engine.run_pass(c.encoder, name, shaders::body(name), t, src, a1, a2, a3, u);
  return t;
}
// The same at the source's size.
inline GpuTex pass_of(EditContext& c, std::string_view name, const GpuTex& src, const GpuTex* a1,
                      const GpuTex* a2, const GpuTex* a3, const PassUniforms& u) {
  return pass_to(c, name, src.width, src.height, src, a1, a2, a3, u);
}
// The final pass of a chain (its text, reading src) into its output target,
// or with the render's output pass after it when the edit is offered that.
inline GpuTex finish_of(EditContext& c, const shaders::Variant& v, GpuTex out, const GpuTex& src,
                        const GpuTex* a1, const GpuTex* a2, const GpuTex* a3,
                        const PassUniforms& u) {
  if (!draw_closing(c.engine, c.encoder, c.closing, v.pass, v.text, src, a1, a2, a3, u))
    c.engine.run_pass(c.encoder, v.pass, v.text, out, src, a1, a2, a3, u);
  return out;
}
// The same for a final pass reading more than three aux textures.
inline void finish_many(EditContext& c, const shaders::Variant& v, const GpuTex& out,
                        const GpuTex& src, std::span<const GpuTex* const> aux,
                        const PassUniforms& u) {
  if (!draw_closing(c.engine, c.encoder, c.closing, v.pass, v.text, src, aux, u))
    run_pass_many(c.engine, c.encoder, v.pass, v.text, out, src, aux, u);
}
// The named final pass of a chain, reading the source.
inline GpuTex finish(EditContext& c, std::string_view name, GpuTex out, const GpuTex* a1,
                     const GpuTex* a2, const GpuTex* a3, const PassUniforms& u) {
  return finish_of(c, {name, shaders::body(name)}, std::move(out), c.source, a1, a2, a3, u);
}
// Gives the output target back and passes the edit through.
inline std::optional<GpuTex> pass_through(EditContext& c, GpuTex out) {
  c.engine.release_target(std::move(out));
  return std::nullopt;
}
// A blur of any sigma (the result may be smaller than its source), kept
// until the edit is done.
inline const GpuTex& blurred(EditContext& c, const GpuTex& src, float sigma) {
  return c.keep(blur_any(c.engine, c.encoder, src, sigma));
}

std::optional<GpuTex> dehaze(EditContext& c, GpuTex out);
std::optional<GpuTex> fog(EditContext& c, GpuTex out);
std::optional<GpuTex> relight(EditContext& c, GpuTex out);
std::optional<GpuTex> denoise(EditContext& c, GpuTex out);
// The denoise round with these switches, after the texel of "dn_in".
shaders::Variant denoise_round(std::span<const std::string_view> switches);
std::optional<GpuTex> lens(EditContext& c, GpuTex out);
// The defringe's range pass of `road` (LF_LUMA or LF_PAIRS) with its taps r
// texels apart compiled in, their fractions of a texel put in `u`.
shaders::Variant range_pass(std::string_view road, float r, PassUniforms& u);
// The lens pass with its road compiled in: resampling or not, and for which
// aberrations (with both, each channel's cubic is gathered apart).
shaders::Variant resample_pass(bool resample, float ca_red, float ca_blue);
std::optional<GpuTex> sky(EditContext& c, GpuTex out);
std::optional<GpuTex> sunrays(EditContext& c, GpuTex out);
// The march of the sun rays for a sun at (x, y) in uv, with a depth map or
// not; `packed`: its steps read the depth from the openness's second channel.
shaders::Variant march_pass(float sun_x, float sun_y, bool depth, bool packed);
std::optional<GpuTex> twilight(EditContext& c, GpuTex out);
std::optional<GpuTex> golden(EditContext& c, GpuTex out);
std::optional<GpuTex> water(EditContext& c, GpuTex out);
std::optional<GpuTex> supercontrast(EditContext& c, GpuTex out);

}  // namespace quenlory::chains
