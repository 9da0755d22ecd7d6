// The lens chain: an optional defringe stage (local luma range, an edge-free
// Lab mean, the fringe hues pulled to their surroundings), then the
// resampling that corrects distortion, aberration and vignetting.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "chains/chain_kit.h"
#include "chains/defringe_mean.h"

namespace quenlory::chains {

// "lf_range" with its taps i r texels apart (i from -4 to 4) along one axis
// compiled in, their fractions of a texel in `u`.
shaders::Variant range_pass(std::string_view road, float r, PassUniforms& u) {
  int off[9];
  float frac[9];
  for (int i = 0; i < 9; ++i) {
    const float t = float(i - 4) * r, whole = std::floor(t);
    off[i] = int(whole);
    frac[i] = t - whole;
  }
  u.p1 = {frac[0], frac[1], frac[2], frac[3]};
  u.p2 = {frac[4], frac[5], frac[6], frac[7]};
  u.p3 = {frac[8], 0, 0, 0};
  std::string offsets = "LF_OFF ";
  for (int i = 0; i < 9; ++i) offsets += (i ? "," : "") + std::to_string(off[i]);
  const std::string first = "LF_FIRST " + std::to_string(off[0]);
  const std::string span = "LF_SPAN " + std::to_string(off[8] - off[0] + 2);
  const std::string_view switches[] = {road, "LF_TAPS", offsets, first, span};
  return shaders::variant("lf_range", shaders::body("lf_range"), switches);
}

namespace {
GpuTex defringed(EditContext& c) {
  Engine& e = c.engine;
  const float w = float(c.source.width), h = float(c.source.height);
  const float r = std::max(c.R * 0.0006f, 0.75f);
  PassUniforms ur = c.u;
  ur.p0 = {r / w, 0, 1, 0};
  const shaders::Variant luma_range = range_pass("LF_LUMA", r, ur);
  // The ranges are (low, high) pairs: two channels, half the bytes to write
  // and read of four.
  GpuTex across = e.acquire_target(c.source.width, c.source.height, gpu::TextureFormat::Rg16Float);
  e.run_pass(c.encoder, luma_range.pass, luma_range.text, across, c.source, nullptr, nullptr,
             nullptr, ur);
  ur.p0 = {0, r / h, 0, 0};
  const shaders::Variant pair_range = range_pass("LF_PAIRS", r, ur);
  GpuTex range = e.acquire_target(c.source.width, c.source.height, gpu::TextureFormat::Rg16Float);
  e.run_pass(c.encoder, pair_range.pass, pair_range.text, range, across, nullptr, nullptr, nullptr,
             ur);
  e.release_target(std::move(across));
  GpuTex mean = edge_free_mean(e, c.encoder, c.source, range, c.R * 0.0035f);
  PassUniforms ud = c.u;
  ud.p0 = {c.u.p1[2], 0, 0, 0};
  GpuTex out = pass_of(c, "lf_defringe", c.source, &range, &mean, nullptr, ud);
  e.release_target(std::move(range));
  e.release_target(std::move(mean));
  return out;
}
}  // namespace

shaders::Variant resample_pass(bool resample, float ca_red, float ca_blue) {
  std::string_view road = "LENS_PLAIN";
  if (resample)
    road = ca_red != 0 && ca_blue != 0 ? "LENS_APART"
           : ca_red != 0               ? "LENS_RED"
           : ca_blue != 0              ? "LENS_BLUE"
                                       : "LENS_CUBIC";
  return shaders::variant("t_lens", shaders::body("t_lens"), {road});
}

std::optional<GpuTex> lens(EditContext& c, GpuTex out) {
  const bool resample = c.u.p1[1] >= 0.5f, fringe = c.u.p1[2] > 0;
  if (!resample && !fringe && c.u.p1[0] == 0) return pass_through(c, std::move(out));
  const shaders::Variant v = resample_pass(resample, c.u.p0[2], c.u.p0[3]);
  const GpuTex& src = fringe ? c.keep(defringed(c)) : c.source;
  return finish_of(c, v, std::move(out), src, nullptr, nullptr, nullptr, c.u);
}

}  // namespace quenlory::chains
