// The depth-of-field chain: a sharp background with the subject's place
// filled, a circle of confusion from depth, a shaped gather on a reduced
// copy and the blend back behind the subject.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "engine/chain_helpers.h"
#include "engine/params.h"
#include "engine/shaders.h"
#include "special/bokeh.h"
#include "special/bokeh_areas.h"
#include "special/chain_kit.h"
#include "special/portrait.h"
#include "special/studio_areas.h"

namespace quenlory::special {

namespace {
constexpr uint32_t kGatherBlock = 16;
}  // namespace

GpuTex pack_for_gather(Engine& e, gpu::CommandEncoder& enc, const GpuTex& sharp,
                       const GpuTex& coc) {
  GpuTex out = e.acquire_target(sharp.width, sharp.height, kF16);
  e.run_pass(enc, "p_bokeh_pack", shaders::body("p_bokeh_pack"), out, sharp, &coc, nullptr, nullptr,
             sized(sharp.width, sharp.height));
  return out;
}

shaders::Variant gather_pass(bool near, bool packed, int shape) {
  std::vector<std::string_view> on;
  if (near) on.push_back("P_GATHER_NEAR");
  if (packed) on.push_back("P_GATHER_PACKED");
  const std::string shaped = "GATHER_SHAPE " + std::to_string(std::clamp(shape, 0, 3));
  on.push_back(shaped);
  return shaders::variant("p_gather", shaders::body("p_gather"), on);
}

GpuTex shrink_blurred(Engine& e, gpu::CommandEncoder& enc, const GpuTex& from, float sigma,
                      uint32_t w, uint32_t h) {
  PassUniforms u = sized(w, from.height);
  u.p0 = {float(from.width) / float(w), float(from.height) / float(h), sigma, 0};
  GpuTex across = e.acquire_target(w, from.height, kF16);
  e.run_pass(enc, "p_bokeh_shrink", shaders::body("p_bokeh_shrink"), across, from, nullptr, nullptr,
             nullptr, u);
  u.size = sized(w, h).size;
  const shaders::Variant down =
      shaders::variant("p_bokeh_shrink", shaders::body("p_bokeh_shrink"), {"P_SHRINK_DOWN"});
  GpuTex out = e.acquire_target(w, h, kF16);
  e.run_pass(enc, down.pass, down.text, out, across, nullptr, nullptr, nullptr, u);
  e.release_target(std::move(across));
  return out;
}

namespace {
// wide_blur of a map that is 0 outside `area` (its texels, when known),
// made only where it may be above 0 when its road allows it; `area` becomes
// the result's, none when the blur ran everywhere.
GpuTex matte_blur(Engine& e, gpu::CommandEncoder& enc, const GpuTex& map, float radius,
                  std::optional<Rects>& area) {
  if (area && wide_shrink(radius) == 0) {
    Rects grown;
    if (std::optional<GpuTex> out = gauss_within(e, enc, map, radius, *area, grown)) {
      area = std::move(grown);
      return std::move(*out);
    }
  }
  area.reset();
  return wide_blur(e, enc, map, radius);
}

// premul_pass mode 2 of the picture, its weight worked out only near the
// matte (`near`, pixels): elsewhere the matte and its wide blur are 0 and
// the weight 1.
GpuTex premul_near(const Chain& c, const GpuTex& MF, const GpuTex& MW, const Rects& near) {
  PassUniforms u = sized(c.w, c.h);
  u.p0[0] = 2;
  u.flags[2] = 1;
  GpuTex out = c.e.acquire_target(c.w, c.h, kF16);
  const shaders::Variant premul{"p_premul", shaders::body("p_premul")};
  const shaders::Variant opaque{"p_bokeh_opaque", shaders::body("p_bokeh_opaque")};
  draw_pieces(c.e, c.enc, inside_and_out(near, c.w, c.h, premul, opaque), out, c.src, &MF, &MW,
              nullptr, u);
  return out;
}
}  // namespace

GpuTex run_bokeh(Chain& c, const GpuTex* M, const GpuTex* D, bool everywhere) {
  const ParamMap& p = c.params();
  const uint32_t W = c.w, H = c.h;
  const float L = c.L;
  const float R = 0.024f * L * c.a;
  const float edge = params::pct(p, "edge", 30);
  const float f = edge * edge * 0.004f * L;
  const uint32_t k = bokeh_reduction(R);
  const uint32_t Wr = (W + k - 1) / k, Hr = (H + k - 1) / k;
  const uint32_t W4 = (W + 3) / 4, H4 = (H + 3) / 4;

  // The sharp background at the reduced size: the picture blurred by k / 2
  // and sampled at the reduced grid. Except on the full-size road, the blur
  // runs only where it is sampled, and the fill's wide blur reads that
  // reduced copy.
  const bool reduced = k > 1 && !c.e.full_size_blurs;
  std::optional<GpuTex> MF, SB;
  // Where the feathered matte may be above 0, in its texels; none when not
  // known (then every pass runs on the whole picture).
  std::optional<Rects> MF_area;
  if (M) {
    if (!everywhere) MF_area = matte_areas(c.e, c.enc, *M, M->width, M->height);
    MF = f > 0.5f
             ? matte_blur(c.e, c.enc, *M, std::max(f * float(M->width) / float(W), 0.5f), MF_area)
             : c.draw("copy", M->width, M->height, *M, nullptr, nullptr, nullptr, {});
    std::optional<Rects> MW_area = MF_area;
    GpuTex MW = matte_blur(
        c.e, c.enc, *MF, std::max((0.0016f * L + f) * float(MF->width) / float(W), 0.5f), MW_area);
    GpuTex P = MW_area
                   ? premul_near(c, *MF, MW, pixels_reading(*MW_area, MW.width, MW.height, W, H))
                   : premul_pass(c.e, c.enc, W, H, c.src, *MF, &MW, 2);
    c.give(std::move(MW));
    if (reduced) {
      GpuTex Ps = shrink_blurred(c.e, c.enc, P, 0.5f * float(k), Wr, Hr);
      c.give(std::move(P));
      GpuTex around = blur_any(c.e, c.enc, Ps, 0.05f * L * float(Wr) / float(W));
      SB = c.draw("p_fill", Wr, Hr, Ps, &around, nullptr, nullptr, sized(Wr, Hr));
      c.give(std::move(around));
      c.give(std::move(Ps));
    } else {
      GpuTex Ps = k == 1 ? c.draw("copy", P, nullptr, nullptr, nullptr, {})
                         : c.e.gauss(c.enc, P, 0.5f * float(k));
      c.give(std::move(P));
      SB = fill_from_around(c.e, c.enc, Ps, Wr, Hr, 0.05f * L);
      c.give(std::move(Ps));
    }
  } else if (reduced) {
    SB = shrink_blurred(c.e, c.enc, c.src, 0.5f * float(k), Wr, Hr);
  } else {
    GpuTex G = c.e.gauss(c.enc, c.src, 0.5f * float(k));
    SB = c.draw("copy", Wr, Hr, G, nullptr, nullptr, nullptr, {});
    c.give(std::move(G));
  }

  std::optional<GpuTex> ST, DF;
  if (M && D) {
    ST = subject_depth(c.e, c.enc, *D, *MF);
    GpuTex MB =
        wide_blur(c.e, c.enc, *MF, std::max(0.005f * L * float(MF->width) / float(W), 0.5f));
    GpuTex DP = premul_pass(c.e, c.enc, W4, H4, *D, *MF, &MB, 2);
    c.give(std::move(MB));
    DF = fill_from_around(c.e, c.enc, DP, W4, H4, 0.0125f * L);
    c.give(std::move(DP));
  }
  PassUniforms cu = sized(W4, H4);
  cu.p0 = {params::pct(p, "focus", 20), D ? 1.0f : 0.0f, ST ? 1.0f : 0.0f, 0};
  GpuTex COC = c.draw("p_coc", W4, H4,
                      DF  ? *DF
                      : D ? *D
                          : *SB,
                      ST ? &*ST : nullptr, nullptr, nullptr, cu);
  c.give(DF);
  c.give(ST);
  GpuTex COCB = c.e.gauss(c.enc, COC, std::max(0.03f * R, 0.5f));
  c.give(std::move(COC));

  // The gather reads the circle of confusion with each tap's colour from
  // the background's alpha: bilinear samples of it sampled at the reduced
  // grid, a little softer than the blurred map's own, which the full-size
  // road reads. While the reduced grid is at least as fine as the map's.
  const bool packed = !c.e.full_size_blurs && Wr >= W4 && Hr >= H4;
  if (packed) {
    GpuTex SBC = pack_for_gather(c.e, c.enc, *SB, COCB);
    c.give(SB);
    SB = std::move(SBC);
  }

  PassUniforms gu = sized(Wr, Hr);
  gu.p0 = {R / float(k), params::pct(p, "brightness", 30),
           params::choice(p, "shape", {"round", "hexagon", "octagon", "ring"}, 0), 0};
  // Where the subject covers everything that reads a gathered texel (the
  // blend back, through the clean-up's taps), it is not gathered: blocks of
  // kGatherBlock texels from the feathered matte.
  std::optional<GpuTex> NEAR;
  if (MF && !everywhere && gu.p0[0] >= 0.6f) {
    const float reach = float(k) * (std::ceil(0.1275f * gu.p0[0]) + 3);
    NEAR = near_blocks(c.e, c.enc, *MF, W, H, kGatherBlock * k, reach, reach, NearOf::BelowOne);
    gu.p1 = {float(kGatherBlock), 0, 0, 0};
  }
  const shaders::Variant gather = gather_pass(NEAR.has_value(), packed, int(gu.p0[2]));
  GpuTex G = c.e.acquire_target(Wr, Hr, kF16);
  c.e.run_pass(c.enc, gather.pass, gather.text, G, *SB, &COCB, NEAR ? &*NEAR : nullptr, nullptr,
               gu);
  c.give(NEAR);
  GpuTex GC = c.draw("p_clean", Wr, Hr, G, &COCB, nullptr, nullptr, gu);
  c.give(std::move(G));
  c.give(std::move(COCB));

  PassUniforms bu = sized(W, H);
  bu.p0 = {R, float(k), 0, 0};
  bu.flags[2] = M ? 1.0f : 0.0f;
  GpuTex out = c.e.acquire_target(W, H, kF16);
  const shaders::Variant back{"p_bokeh_back", shaders::body("p_bokeh_back")};
  if (MF_area) {
    // Where the matte is 0 the picture alone is mixed with the bokeh.
    const shaders::Variant bare = shaders::variant(back.pass, back.text, {"P_BACK_BARE"});
    const Rects near = pixels_reading(*MF_area, MF->width, MF->height, W, H);
    draw_pieces(c.e, c.enc, inside_and_out(near, W, H, back, bare), out, c.src, &GC, &*SB, &*MF,
                bu);
  } else {
    c.e.run_pass(c.enc, back.pass, back.text, out, c.src, &GC, &*SB, MF ? &*MF : nullptr, bu);
  }
  c.give(std::move(GC));
  c.give(SB);
  c.give(MF);
  return out;
}

}  // namespace quenlory::special
