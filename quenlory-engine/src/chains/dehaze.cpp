// The dehaze chain: the haze colour, a dark channel snapped to the picture's
// edges, and the haze model inverted (or haze added for negative amounts).
#include <algorithm>

#include "chains/chain_kit.h"

namespace quenlory::chains {

std::optional<GpuTex> dehaze(EditContext& c, GpuTex out) {
  if (c.u.p0[0] == 0) return pass_through(c, std::move(out));
  Engine& e = c.engine;
  const GpuTex& air = c.keep(pass_to(c, "dh_air", 1, 1, c.source, nullptr, nullptr, nullptr, c.u));
  PassUniforms ud = c.u;
  ud.p0 = {std::max(c.R * 0.002f, 1.0f), 0, 0, 0};
  GpuTex dark = pass_of(c, "dh_dark", c.source, &air, nullptr, nullptr, ud);
  GpuTex db = blur_any(e, c.encoder, dark, c.R * 0.004f);
  e.release_target(std::move(dark));
  const GpuTex& t = c.keep(e.guided_map(c.encoder, db, c.source, c.R * 0.012f, 0.001f));
  e.release_target(std::move(db));
  return finish(c, "t_dehaze", std::move(out), &t, &air, nullptr, c.u);
}

}  // namespace quenlory::chains
