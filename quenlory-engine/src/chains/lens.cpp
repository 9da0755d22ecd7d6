// The lens chain: an optional defringe stage (local luma range, an edge-free
// Lab mean, the fringe hues pulled to their surroundings), then the
// resampling that corrects distortion, aberration and vignetting.
#include <algorithm>

#include "chains/chain_kit.h"

namespace quenlory::chains {

namespace {
GpuTex defringed(EditContext& c) {
  Engine& e = c.engine;
  const float w = float(c.source.width), h = float(c.source.height);
  const float r = std::max(c.R * 0.0006f, 0.75f);
  PassUniforms ur = c.u;
  ur.p0 = {r / w, 0, 1, 0};
  GpuTex across = pass_of(c, "lf_range", c.source, nullptr, nullptr, nullptr, ur);
  ur.p0 = {0, r / h, 0, 0};
  GpuTex range = pass_of(c, "lf_range", across, nullptr, nullptr, nullptr, ur);
  e.release_target(std::move(across));
  GpuTex lab = pass_of(c, "lf_lab", c.source, &range, nullptr, nullptr, c.u);
  GpuTex mean = blur_any(e, c.encoder, lab, c.R * 0.0035f);
  e.release_target(std::move(lab));
  PassUniforms ud = c.u;
  ud.p0 = {c.u.p1[2], 0, 0, 0};
  GpuTex out = pass_of(c, "lf_defringe", c.source, &range, &mean, nullptr, ud);
  e.release_target(std::move(range));
  e.release_target(std::move(mean));
  return out;
}
}  // namespace

shaders::Variant resample_pass(float ca_red, float ca_blue) {
  if (ca_red != 0 && ca_blue != 0)
    return shaders::variant("t_lens", shaders::body("t_lens"), {"LENS_APART"});
  return {"t_lens", shaders::body("t_lens")};
}

std::optional<GpuTex> lens(EditContext& c, GpuTex out) {
  const bool resample = c.u.p1[1] >= 0.5f, fringe = c.u.p1[2] > 0;
  if (!resample && !fringe && c.u.p1[0] == 0) return pass_through(c, std::move(out));
  const shaders::Variant v = resample_pass(c.u.p0[2], c.u.p0[3]);
  const GpuTex& src = fringe ? c.keep(defringed(c)) : c.source;
  return finish_of(c, v, std::move(out), src, nullptr, nullptr, nullptr, c.u);
}

}  // namespace quenlory::chains
