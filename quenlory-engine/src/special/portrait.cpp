// The portrait chains' choice by tool and maps, and what they share: face
// geometry, subject-depth statistics and the premultiply pass.
#include "special/portrait.h"

#include <algorithm>
#include <cmath>

#include "contract/tools.h"
#include "engine/shaders.h"
#include "special/chain_kit.h"

namespace quenlory::special {

namespace {
using P2 = std::array<float, 2>;
float dist(P2 a, P2 b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }
P2 mid(P2 a, P2 b) { return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2}; }
}  // namespace

std::optional<FaceGeom> face_geom(const std::vector<std::array<float, 2>>& pts, uint32_t W,
                                  uint32_t H) {
  // The second iris ends at point 477, so a shorter list would be read past its end below.
  if (pts.size() < 478) return std::nullopt;
  // Points come as fractions of the picture; scaling x and y apart first makes the distances below
  // true pixel lengths.
  auto p = [&](size_t i) { return P2{pts[i][0] * float(W), pts[i][1] * float(H)}; };
  FaceGeom g;
  g.centre = {(p(234)[0] + p(454)[0] + p(10)[0] + p(152)[0]) / 4,
              (p(234)[1] + p(454)[1] + p(10)[1] + p(152)[1]) / 4};
  // The floor keeps the division finite when both eye corners coincide; the axis is then zero, not
  // of unit length.
  const float eye = std::max(dist(p(263), p(33)), 1e-6f);
  g.axis = {(p(263)[0] - p(33)[0]) / eye, (p(263)[1] - p(33)[1]) / eye};
  const float tall = dist(p(152), p(10));
  // A turned face looks narrow, so the width never falls under 0.7 of the height: 60 wide and 200
  // tall gives 140.
  g.width = std::max(std::max(dist(p(454), p(234)), 0.7f * tall), 4.0f);
  g.height = std::max(tall, 4.0f);
  g.cheek_a = mid(p(50), p(101));
  g.cheek_b = mid(p(280), p(330));
  // The centre is point c and the radius the mean distance to the four points after it, at least
  // one pixel.
  auto iris = [&](size_t c) {
    float r = 0;
    for (size_t i = c + 1; i <= c + 4; ++i) r += dist(p(c), p(i)) / 4;
    return std::array<float, 3>{p(c)[0], p(c)[1], std::max(r, 1.0f)};
  };
  g.iris_a = iris(468);
  g.iris_b = iris(473);
  // The centre lies halfway between the iris and the middle of the eye's corners, so a sideways
  // look moves it only half as far. Corners 40 pixels apart give a radius of 42.
  auto eye_of = [&](const std::array<float, 3>& ir, size_t a, size_t b) {
    const P2 m = mid(p(a), p(b));
    return std::array<float, 3>{(ir[0] + m[0]) / 2, (ir[1] + m[1]) / 2, 1.05f * dist(p(a), p(b))};
  };
  g.eye_a = eye_of(g.iris_a, 33, 133);
  g.eye_b = eye_of(g.iris_b, 362, 263);
  return g;
}

GpuTex near_blocks(Engine& e, gpu::CommandEncoder& enc, const GpuTex& mask, uint32_t W, uint32_t H,
                   uint32_t block, float inner, float outer, NearOf of) {
  // Rounded up so that a partial block at the right or bottom edge has its texel too: 100 pixels
  // in blocks of 16 give 7.
  const uint32_t bw = (W + block - 1) / block, bh = (H + block - 1) / block;
  PassUniforms u = sized(W, H);
  // The outer distance is raised to the inner one when smaller, so the wider reach always contains
  // the nearer.
  u.p0 = {float(block), std::ceil(inner), std::ceil(std::max(inner, outer)), 0};
  const std::string_view body = shaders::body("mask_near");
  // Only the pass across depends on the measure; the pass down works on what it left in rows.
  const shaders::Variant across =
      of == NearOf::BelowOne ? shaders::variant("mask_near", body, {"MASK_NEAR_INVERT"})
      : of == NearOf::Colour ? shaders::variant("mask_near", body, {"MASK_NEAR_COLOUR"})
                             : shaders::Variant{"mask_near", body};
  const shaders::Variant down = shaders::variant("mask_near", body, {"MASK_NEAR_DOWN"});
  // The first target is a block a texel wide but keeps the mask's height, leaving the vertical
  // reach to the second pass.
  GpuTex rows = e.acquire_target(bw, mask.height, kF16);
  e.run_pass(enc, across.pass, across.text, rows, mask, nullptr, nullptr, nullptr, u);
  GpuTex out = e.acquire_target(bw, bh, kF16);
  e.run_pass(enc, down.pass, down.text, out, rows, nullptr, nullptr, nullptr, u);
  e.release_target(std::move(rows));
  return out;
}

uint32_t bokeh_reduction(float R) {
  // An R of 100 gives 5.9, rounded up to 6; up to 17 the result is 1, and above 119 it is 8.
  return uint32_t(std::ceil(std::min(std::max(R / 17, 1.0f), 8.0f)));
}

GpuTex premul_pass(Engine& e, gpu::CommandEncoder& enc, uint32_t width, uint32_t height,
                   const GpuTex& source, const GpuTex& mask, const GpuTex* wide, float mode) {
  PassUniforms u = sized(width, height);
  u.p0[0] = mode;
  u.flags[2] = 1;
  GpuTex out = e.acquire_target(width, height, kF16);
  e.run_pass(enc, "p_premul", shaders::body("p_premul"), out, source, &mask, wide, nullptr, u);
  return out;
}

GpuTex subject_depth(Engine& e, gpu::CommandEncoder& enc, const GpuTex& depth,
                     const GpuTex& matte) {
  PassUniforms u;
  u.size = {1, 1, 1, 1};
  GpuTex out = e.acquire_target(1, 1, kF16);
  e.run_pass(enc, "p_subj_depth", shaders::body("p_subj_depth"), out, depth, &matte, nullptr,
             nullptr, u);
  return out;
}

GpuTex run_portrait_passes(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source,
                           const Edit& edit, const RenderInputs& in, ClosingPass* closing) {
  Chain c = make_chain(e, enc, source, edit, in);
  c.closing = closing;
  // The subject map wins over the person map when both are there. Studio and bokeh can do with
  // depth alone, the background needs a matte.
  const GpuTex* matte = map_of(in, Aux::Subject);
  if (!matte) matte = map_of(in, Aux::Person);
  const GpuTex* depth = map_of(in, Aux::Depth);
  if (edit.tool == "studio" && (matte || depth)) return run_studio(c, matte, depth);
  if (edit.tool == "bokeh" && (matte || depth)) return run_bokeh(c, matte, depth);
  // "none" is the panel's "no fill": the edit then leaves the picture alone.
  if (edit.tool == "background" && matte && tools::param_str(edit.params, "mode", "") != "none")
    return run_background(c, *matte);
  // An unmatched tool or a lacking map ends here, so the caller gets a texture in these cases too.
  return c.copy();
}

}  // namespace quenlory::special
