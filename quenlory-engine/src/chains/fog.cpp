// The fog and relight chains: the depth map snapped to the picture's edges
// (the top of the frame counts as far without one), then the tool's pass.
#include <string>
#include <vector>

#include "chains/chain_kit.h"
#include "chains/depth_guide.h"
#include "special/scissor_pieces.h"

namespace quenlory::chains {

namespace {
// The tool's pass: without a depth guide to finish, or with its reach
// compiled in and `inner` for the rows whose taps all lie inside the
// picture; "t_relight" reads "t_fog"'s fog_follow. Fog of a type without
// noise leaves its noise out.
shaders::Variant depth_pass(const EditContext& c, std::string_view pass, const DepthGuide& g,
                            bool inner) {
  static const std::string relight = "#define FOG_FOLLOW_ONLY 1\n" +
                                     std::string(shaders::body("t_fog")) +
                                     std::string(shaders::body("t_relight"));
  const bool fog = pass == "t_fog";
  const std::string_view text = fog ? shaders::body("t_fog") : relight;
  std::vector<std::string> switches;
  if (g.flag == 2) switches.push_back("FOLLOW_RF " + std::to_string(g.reach));
  if (g.flag == 2 && inner) switches.push_back("FOLLOW_INNER");
  if (fog && (c.u.flags[0] == 0 || c.u.flags[0] == 2)) switches.push_back("FOG_NO_NOISE");
  if (switches.empty()) return {pass, shaders::body(pass)};
  const std::vector<std::string_view> views(switches.begin(), switches.end());
  return shaders::variant(pass, text, views);
}

// The tool's last pass: where it finishes the depth guide itself, the rows
// within the guide's reach of the ends and those between are drawn apart,
// in one render pass.
GpuTex finish_depth(EditContext& c, std::string_view pass, const DepthGuide& g, GpuTex out,
                    const GpuTex* aux2, const PassUniforms& u) {
  const uint32_t w = c.source.width, h = c.source.height, rf = uint32_t(g.reach);
  const shaders::Variant ends = depth_pass(c, pass, g, false);
  if (g.flag != 2 || h < 2 * rf + 2)
    return finish_of(c, ends, std::move(out), c.source, g.tex, aux2, nullptr, u);
  const shaders::Variant inner = depth_pass(c, pass, g, true);
  const special::ScissorPiece pieces[] = {{ends.pass, ends.text, {0, 0, w, rf}},
                                          {inner.pass, inner.text, {0, rf, w, h - 2 * rf - 1}},
                                          {ends.pass, ends.text, {0, h - rf - 1, w, rf + 1}}};
  if (!draw_closing_pieces(c.engine, c.encoder, c.closing, pieces, c.source, g.tex, aux2, nullptr,
                           u))
    special::draw_pieces(c.engine, c.encoder, pieces, out, c.source, g.tex, aux2, nullptr, u);
  return out;
}
}  // namespace

std::optional<GpuTex> fog(EditContext& c, GpuTex out) {
  PassUniforms u2 = c.u;
  const DepthGuide g = depth_guide(c);
  u2.flags[2] = g.flag;
  u2.p6[0] = g.sigma;
  const GpuTex& air = c.keep(c.engine.air_light(c.encoder, c.source, u2));
  return finish_depth(c, "t_fog", g, std::move(out), &air, u2);
}

std::optional<GpuTex> relight(EditContext& c, GpuTex out) {
  PassUniforms u2 = c.u;
  const DepthGuide g = depth_guide(c);
  u2.flags[2] = g.flag;
  u2.p6[0] = g.sigma;
  return finish_depth(c, "t_relight", g, std::move(out), nullptr, u2);
}

}  // namespace quenlory::chains
