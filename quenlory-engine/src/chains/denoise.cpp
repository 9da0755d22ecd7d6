// The denoise chain: the picture in Lab, up to three edge-stopping rounds of
// growing step (those that would fall below half an output pixel left out),
// and the recombination that keeps structured detail.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "chains/chain_kit.h"
#include "lib/two_target_pass.h"

namespace quenlory::chains {

namespace {

// Texels on each side of the Lab laid out eight columns a fragment that
// repeat the edge columns: the reach of a round of step 4, so that no tap is
// clamped across.
constexpr uint32_t kEdge = 1;

struct Round {
  float step, weight;
};

// The Lab so laid out, in four targets, or (the last) in the three that the
// recombination reads.
using Quads = std::vector<GpuTex>;

}  // namespace

shaders::Variant denoise_round(std::span<const std::string_view> switches) {
  static const std::string text = "#define DN_TEXEL_ONLY 1\n" +
                                  std::string(shaders::body("dn_in")) +
                                  std::string(shaders::body("dn_round"));
  return shaders::variant("dn_round", text, switches);
}

std::optional<GpuTex> denoise(EditContext& c, GpuTex out) {
  if (c.u.p0[0] == 0 && c.u.p0[2] == 0) return pass_through(c, std::move(out));
  Engine& e = c.engine;
  constexpr Round kRounds[] = {{1, 1.0f}, {2, 0.78f}, {4, 0.58f}};
  const float s = std::clamp(e.scale, 0.0001f, 1.0f);
  std::vector<Round> rounds;
  for (const Round& r : kRounds)
    if (s * r.step > 0.45f) rounds.push_back({std::max(s * r.step, 1.0f), r.weight});
  const auto whole = [](const Round& r) { return r.step == std::round(r.step); };
  // With whole steps alone every round reads and writes the Lab eight
  // columns a fragment, working them out together from the taps they share;
  // otherwise the rounds read filtered samples and only the last writes it
  // so. The last writes it as the recombination reads it.
  const bool quads = std::all_of(rounds.begin(), rounds.end(), whole);
  const uint32_t w = c.source.width, h = c.source.height;
  const uint32_t quad_w = (w + 7) / 8 + 2 * kEdge;
  const auto make_quads = [&](bool last) {
    Quads q;
    for (int i = 0; i < (last ? 3 : 4); ++i)
      q.push_back(e.acquire_target(quad_w, h, gpu::TextureFormat::Rgba32Float));
    return q;
  };
  const auto run_into = [&](const shaders::Variant& v, const Quads& to, const GpuTex& src,
                            const Quads* from, const PassUniforms& u) {
    std::vector<const GpuTex*> targets;
    for (const GpuTex& t : to) targets.push_back(&t);
    run_pass_targets(e, c.encoder, v.pass, v.text, targets, from ? (*from)[0] : src,
                     from ? &(*from)[1] : nullptr, from ? &(*from)[2] : nullptr,
                     from ? &(*from)[3] : nullptr, u);
  };
  const auto release = [&](Quads& q) {
    for (GpuTex& t : q) e.release_target(std::move(t));
  };
  PassUniforms ul = c.u;
  ul.p1 = {float(w), float(kEdge), 0, 0};
  std::optional<GpuTex> plain;
  Quads lab;
  if (quads) {
    std::vector<std::string_view> on = {"DN_QUADS"};
    if (rounds.empty()) on.push_back("DN_LAST");
    lab = make_quads(rounds.empty());
    run_into(shaders::variant("dn_in", shaders::body("dn_in"), on), lab, c.source, nullptr, ul);
  } else {
    plain = pass_of(c, "dn_in", c.source, nullptr, nullptr, nullptr, c.u);
  }
  for (size_t i = 0; i < rounds.size(); ++i) {
    const Round& r = rounds[i];
    PassUniforms ur = ul;
    ur.p0 = {r.step, c.u.p0[0], c.u.p0[2], r.weight};
    const bool last = i + 1 == rounds.size();
    // Sums the result does not use are left out.
    std::vector<std::string_view> switches;
    if (!(c.u.p0[0] > 0)) switches.push_back("DN_NO_LUMA");
    if (!(c.u.p0[2] > 0)) switches.push_back("DN_NO_CHROMA");
    if (last) switches.push_back("DN_LAST");
    const std::string step = "DN_STEP " + std::to_string(int(r.step));
    if (quads) {
      switches.insert(switches.end(), {"DN_QUADS", step});
    } else {
      // A whole step reads texels, not filtered samples.
      if (whole(r)) switches.push_back("DN_WHOLE");
      if (last) switches.push_back("DN_QUADS_OUT");
    }
    const shaders::Variant v = denoise_round(switches);
    if (!quads && !last) {
      GpuTex next = e.acquire_target(w, h, gpu::TextureFormat::Rgba16Float);
      e.run_pass(c.encoder, v.pass, v.text, next, *plain, nullptr, nullptr, nullptr, ur);
      e.release_target(std::move(*plain));
      plain = std::move(next);
      continue;
    }
    Quads next = make_quads(last);
    if (quads) {
      run_into(v, next, c.source, &lab, ur);
      release(lab);
    } else {
      run_into(v, next, *plain, nullptr, ur);
      e.release_target(std::move(*plain));
    }
    lab = std::move(next);
  }
  const GpuTex& lightness = c.keep(std::move(lab[0]));
  const GpuTex& first = c.keep(std::move(lab[1]));
  const GpuTex& second = c.keep(std::move(lab[2]));
  return finish(c, "t_denoise", std::move(out), &lightness, &first, &second, c.u);
}

}  // namespace quenlory::chains
