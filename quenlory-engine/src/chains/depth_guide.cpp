// The depth guide: Engine::guided_map's full-size road of two rows a texel
// (the moments across, down into the coefficients, those across) with each
// kernel's reach compiled in; the fog and relight passes take the last blur
// down and the rebuild on the picture themselves.
#include "chains/depth_guide.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "chains/chain_kit.h"
#include "engine/shaders.h"
#include "lib/two_target_pass.h"
#include "special/scissor_pieces.h"

namespace quenlory::chains {

namespace {
constexpr auto kF16 = gpu::TextureFormat::Rgba16Float;

// The guided filter's coefficients blurred across, rows 2y and 2y + 1 one
// above the other in texel y, for a kernel of whole texels reaching rf. The
// moments' blur across draws a texel of two targets for two pixels, each
// read serving both; the coefficients of the two lie side by side.
GpuTex coef_pairs(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& map, const GpuTex& picture,
                  float sigma, float eps, int rf) {
  const uint32_t w = picture.width, h = picture.height, wp = (w + 1) / 2, hp = (h + 1) / 2;
  const std::string reach = "KERNEL_RF " + std::to_string(rf);
  const std::string_view gauss = shaders::body("gauss"), fit_down = shaders::body("ls_fit_down");
  const shaders::Variant pairs =
      shaders::variant("gauss", gauss, {"GAUSS_WHOLE", "GAUSS_PAIRS", reach});
  const shaders::Variant halves = shaders::variant("gauss", gauss, {"GAUSS_HALVES", reach});
  const shaders::Variant fit_left = shaders::variant("ls_fit_down", fit_down, {reach});
  const shaders::Variant fit_right =
      shaders::variant("ls_fit_down", fit_down, {"FIT_RIGHT", reach});
  PassUniforms u;
  u.size = size_of(float(w), float(h));
  GpuTex pair = e.acquire_target(w, h, kF16);
  e.run_pass(encoder, "ls_pair", shaders::body("ls_pair"), pair, picture, &map, nullptr, nullptr,
             u);
  u.p0 = {1.0f / float(w), 0, sigma, 0};
  GpuTex even = e.acquire_target(wp, h, kF16), odd = e.acquire_target(wp, h, kF16);
  run_pass_two(e, encoder, pairs.pass, pairs.text, even, odd, pair, nullptr, nullptr, nullptr, u);
  e.release_target(std::move(pair));
  u.p0 = {sigma, eps, 0, 0};
  GpuTex coef = e.acquire_target(2 * wp, hp, kF16);
  const special::ScissorPiece sides[] = {{fit_left.pass, fit_left.text, {0, 0, wp, hp}},
                                         {fit_right.pass, fit_right.text, {wp, 0, wp, hp}}};
  special::draw_pieces(e, encoder, sides, coef, even, &odd, nullptr, nullptr, u);
  e.release_target(std::move(even));
  e.release_target(std::move(odd));
  u.p0 = {1.0f / float(w), 0, sigma, 0};
  GpuTex coef_across = e.acquire_target(w, hp, kF16);
  e.run_pass(encoder, halves.pass, halves.text, coef_across, coef, nullptr, nullptr, nullptr, u);
  e.release_target(std::move(coef));
  return coef_across;
}

// The reach of the full-size road's whole-texel kernels, 0 on other roads.
int whole_reach(const Engine& e, float sigma) {
  const int rf = int(std::ceil(2.4f * sigma));
  return e.blur_factor(sigma) > 1 || rf > 24 ? 0 : rf;
}
}  // namespace

DepthGuide depth_guide(EditContext& c) {
  const GpuTex* depth = map_of(c, Aux::Depth);
  if (!depth) return {};
  constexpr float kEps = 0.0008f;
  Engine& e = c.engine;
  const float radius = c.R * 0.004f, sigma = std::max(radius * 0.5f, 0.5f);
  const int rf = whole_reach(e, sigma);
  if (!rf) return {&c.keep(e.guided_map(c.encoder, *depth, c.source, radius, kEps)), 1, 0};
  return {&c.keep(coef_pairs(e, c.encoder, *depth, c.source, sigma, kEps, rf)), 2, sigma, rf};
}

}  // namespace quenlory::chains
