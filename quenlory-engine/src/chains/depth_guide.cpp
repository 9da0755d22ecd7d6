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
// moments' blur across draws a texel of four targets for four pixels, each
// read serving all; the coefficients of the four lie side by side.
GpuTex coef_pairs(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& map, const GpuTex& picture,
                  float sigma, float eps, int rf) {
  constexpr uint32_t kSides = 4;
  const uint32_t w = picture.width, h = picture.height, ws = (w + kSides - 1) / kSides,
                 hp = (h + 1) / 2;
  const std::string reach = "KERNEL_RF " + std::to_string(rf), n = std::to_string(kSides);
  const std::string_view gauss = shaders::body("gauss"), fit_down = shaders::body("ls_fit_down");
  const shaders::Variant columns =
      shaders::variant("gauss", gauss, {"GAUSS_WHOLE", "GAUSS_COLUMNS " + n, reach});
  const shaders::Variant side = shaders::variant("gauss", gauss, {"GAUSS_SIDE " + n, reach});
  PassUniforms u;
  u.size = size_of(float(w), float(h));
  GpuTex pair = e.acquire_target(w, h, kF16);
  e.run_pass(encoder, "ls_pair", shaders::body("ls_pair"), pair, picture, &map, nullptr, nullptr,
             u);
  u.p0 = {1.0f / float(w), 0, sigma, 0};
  GpuTex moments[kSides];
  const GpuTex* sides[kSides];
  for (uint32_t j = 0; j < kSides; ++j) {
    moments[j] = e.acquire_target(ws, h, kF16);
    sides[j] = &moments[j];
  }
  run_pass_targets(e, encoder, columns.pass, columns.text, sides, pair, nullptr, nullptr, nullptr,
                   u);
  e.release_target(std::move(pair));
  u.p0 = {sigma, eps, 0, 0};
  shaders::Variant fits[kSides];
  special::ScissorPiece pieces[kSides];
  for (uint32_t j = 0; j < kSides; ++j) {
    fits[j] =
        j ? shaders::variant("ls_fit_down", fit_down, {"FIT_SIDE " + std::to_string(j), reach})
          : shaders::variant("ls_fit_down", fit_down, {reach});
    pieces[j] = {fits[j].pass, fits[j].text, {j * ws, 0, ws, hp}};
  }
  GpuTex coef = e.acquire_target(kSides * ws, hp, kF16);
  special::draw_pieces(e, encoder, pieces, coef, moments[0], &moments[1], &moments[2], &moments[3],
                       u);
  for (GpuTex& m : moments) e.release_target(std::move(m));
  u.p0 = {1.0f / float(w), 0, sigma, 0};
  GpuTex coef_across = e.acquire_target(w, hp, kF16);
  e.run_pass(encoder, side.pass, side.text, coef_across, coef, nullptr, nullptr, nullptr, u);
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
