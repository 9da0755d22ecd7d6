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

// Texels, two columns each, on each side of the Lab laid out four columns a
// fragment that repeat the edge columns: the reach of a round of step 4, so
// that no tap is clamped across. Even, as the texels alternate between two
// textures.
constexpr int kEdge = 4;

struct Round {
  float step, weight;
};

// The Lab laid out so: the even texels of a row and the odd ones.
struct Quads {
  GpuTex even, odd;
};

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
  // With whole steps alone every round reads and writes the Lab four columns
  // a fragment, working them out together from the taps they share;
  // otherwise the rounds read filtered samples and only the last writes it
  // so. The recombination always reads it so.
  const bool quads = std::all_of(rounds.begin(), rounds.end(), whole);
  const uint32_t w = c.source.width, h = c.source.height;
  const uint32_t quad_w = (w + 3) / 4 + kEdge;
  const auto make_quads = [&] {
    return Quads{e.acquire_target(quad_w, h, gpu::TextureFormat::Rgba32Float),
                 e.acquire_target(quad_w, h, gpu::TextureFormat::Rgba32Float)};
  };
  PassUniforms ul = c.u;
  ul.p1 = {float(w), float(kEdge), 0, 0};
  std::optional<GpuTex> plain;
  Quads lab;
  if (quads) {
    const auto v = shaders::variant("dn_in", shaders::body("dn_in"), {"DN_QUADS"});
    lab = make_quads();
    run_pass_two(e, c.encoder, v.pass, v.text, lab.even, lab.odd, c.source, nullptr, nullptr,
                 nullptr, ul);
  } else {
    plain = pass_of(c, "dn_in", c.source, nullptr, nullptr, nullptr, c.u);
  }
  for (size_t i = 0; i < rounds.size(); ++i) {
    const Round& r = rounds[i];
    PassUniforms ur = ul;
    ur.p0 = {r.step, c.u.p0[0], c.u.p0[2], r.weight};
    const bool out_quads = quads || i + 1 == rounds.size();
    // Sums the result does not use are left out.
    std::vector<std::string_view> switches;
    if (!(c.u.p0[0] > 0)) switches.push_back("DN_NO_LUMA");
    if (!(c.u.p0[2] > 0)) switches.push_back("DN_NO_CHROMA");
    const std::string step = "DN_STEP " + std::to_string(int(r.step));
    if (quads) {
      switches.insert(switches.end(), {"DN_QUADS", step});
    } else {
      // A whole step reads texels, not filtered samples.
      if (whole(r)) switches.push_back("DN_WHOLE");
      if (out_quads) switches.push_back("DN_QUADS_OUT");
    }
    const shaders::Variant v = denoise_round(switches);
    if (!out_quads) {
      GpuTex next = e.acquire_target(w, h, gpu::TextureFormat::Rgba16Float);
      e.run_pass(c.encoder, v.pass, v.text, next, *plain, nullptr, nullptr, nullptr, ur);
      e.release_target(std::move(*plain));
      plain = std::move(next);
      continue;
    }
    Quads next = make_quads();
    if (quads) {
      run_pass_two(e, c.encoder, v.pass, v.text, next.even, next.odd, lab.even, &lab.odd, nullptr,
                   nullptr, ur);
      e.release_target(std::move(lab.even));
      e.release_target(std::move(lab.odd));
    } else {
      run_pass_two(e, c.encoder, v.pass, v.text, next.even, next.odd, *plain, nullptr, nullptr,
                   nullptr, ur);
      e.release_target(std::move(*plain));
    }
    lab = std::move(next);
  }
  const GpuTex& even = c.keep(std::move(lab.even));
  const GpuTex& odd = c.keep(std::move(lab.odd));
  return finish(c, "t_denoise", std::move(out), &even, &odd, nullptr, c.u);
}

}  // namespace quenlory::chains
