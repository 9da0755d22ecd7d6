// The skin retouch: the picture split into a smoothed base and a detail
// layer in display values, the base cleaned of blemishes, shine and blotches,
// and both recombined inside the skin mask.
#include <algorithm>

#include "engine/chain_helpers.h"
#include "engine/params.h"
#include "engine/shaders.h"
#include "special/chain_kit.h"
#include "special/portrait.h"

namespace quenlory::special {

GpuTex run_skin_passes(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source, const Edit& edit,
                       const RenderInputs& in) {
  Chain c = make_chain(e, enc, source, edit, in);
  const ParamMap& p = edit.params;
  const float sm = params::pct(p, "smooth"), tx = params::pct(p, "texture", 60),
              sh = params::pct(p, "shine"), bl = params::pct(p, "blemish"),
              ev = params::pct(p, "even");
  if (sm + sh + bl + ev <= 0) return c.copy();
  const uint32_t W = c.w, H = c.h;
  const float L = c.L;
  const PassUniforms su = sized(W, H);

  // With a skin map and no blemish pass the map itself is the mask, read
  // where each pass needs it: no full-size mask or pack is made.
  const GpuTex* map = map_of(in, Aux::Skin);
  const bool bare = map && bl <= 0;
  std::optional<GpuTex> MASK;
  if (!bare) {
    PassUniforms mu = su;
    mu.flags[2] = map ? 1.0f : 0.0f;
    MASK = c.draw("skin_mask", source, map ? map : &source, nullptr, nullptr, mu);
    if (!map) {
      GpuTex b = wide_blur(e, enc, *MASK, 0.0016f * L);
      c.give(MASK);
      MASK = std::move(b);
    }
  }
  GpuTex ENC = c.e.acquire_target(W, H, kF16);
  e.run_pass(enc, "skin_enc", shaders::body("f_enc"), ENC, source, nullptr, nullptr, nullptr, su);

  std::optional<GpuTex> SPOTS;
  if (bl > 0) {
    for (float a : {0.0022f * L, 0.004f * L}) {
      GpuTex B = wide_blur(e, enc, ENC, 0.36f * a);
      PassUniforms u = su;
      u.p0[0] = 1.7f * a;
      GpuTex spot = c.draw("skin_spot", B.width, B.height, B, &*MASK, nullptr, nullptr, u);
      c.give(std::move(B));
      u.p0[0] = 1.15f * a;
      GpuTex wide =
          c.draw("skin_widen", spot.width, spot.height, spot, nullptr, nullptr, nullptr, u);
      c.give(std::move(spot));
      GpuTex soft = wide_blur(e, enc, wide, 0.2f * a);
      c.give(std::move(wide));
      if (!SPOTS) {
        SPOTS = std::move(soft);
        continue;
      }
      GpuTex joined = c.draw("skin_join", SPOTS->width, SPOTS->height, *SPOTS, &soft, nullptr,
                             nullptr, sized(SPOTS->width, SPOTS->height));
      c.give(std::move(soft));
      c.give(SPOTS);
      SPOTS = std::move(joined);
    }
  }
  std::optional<GpuTex> PACKED;
  if (MASK) {
    PassUniforms pu = sized(MASK->width, MASK->height);
    pu.p0[0] = bl;
    pu.flags[2] = SPOTS ? 1.0f : 0.0f;
    PACKED = c.draw("skin_pack", MASK->width, MASK->height, *MASK, SPOTS ? &*SPOTS : &*MASK,
                    nullptr, nullptr, pu);
  }
  c.give(SPOTS);
  const GpuTex& PACK = PACKED ? *PACKED : *map;
  const float bare_flag = bare ? 1.0f : 0.0f;

  GpuTex TAKE = c.draw("skin_take", source, MASK ? &*MASK : map, nullptr, nullptr, su);
  c.give(MASK);
  GpuTex TAKEB = blur_any(e, enc, TAKE, 0.01f * L);
  c.give(std::move(TAKE));
  PassUniforms cu = su;
  cu.flags[3] = bare_flag;
  GpuTex CORE = c.draw("skin_core", source, &TAKEB, &PACK, nullptr, cu);
  c.give(std::move(TAKEB));

  GpuTex COREB1 = blur_any(e, enc, CORE, 0.0072f * L);
  GpuTex COREB2 = wide_blur(e, enc, CORE, 0.022f * L);
  c.give(std::move(CORE));
  GpuTex E1 = wide_blur(e, enc, ENC, 0.00096f * L);
  GpuTex E2 = wide_blur(e, enc, ENC, 0.0014f * L);
  c.give(std::move(ENC));

  // The detail first: E1 is then given back before the base is made.
  PassUniforms hu = su;
  hu.p0 = {sm, tx, sh, ev};
  hu.flags[3] = bare_flag;
  GpuTex HIGH = c.draw("skin_high", source, &E1, &E2, &PACK, hu);
  c.give(std::move(E1));
  PassUniforms lu = sized(E2.width, E2.height);
  lu.p0 = hu.p0;
  lu.flags[3] = bare_flag;
  GpuTex LOW = c.draw("skin_low", E2.width, E2.height, E2, &COREB1, &COREB2, &PACK, lu);
  c.give(std::move(E2));
  c.give(std::move(COREB1));
  c.give(std::move(COREB2));
  GpuTex out = c.draw("skin_final", source, &LOW, &HIGH, &PACK, cu);
  c.give(std::move(LOW));
  c.give(std::move(HIGH));
  c.give(PACKED);
  return out;
}

}  // namespace quenlory::special
