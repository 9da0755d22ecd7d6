// Masks on the GPU: each enabled node's shape, combined in order, then
// feathered and finished; mixing an edit's result through its mask.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/brush.h"
#include "engine/engine.h"
#include "engine/mask_reach.h"
#include "engine/mask_switches.h"
#include "engine/shaders.h"

namespace quenlory {

namespace {

using masks::analytic;
using masks::finished;
using masks::first_as_is;

// The number of brush textures kept between renders. upload_brush_mask returns to them so that
// unchanged strokes cost no upload and a growing stroke costs only its changed rows.
constexpr size_t kKeptBrushes = 4;

PassUniforms filled(float v) {
  PassUniforms u;
  u.p0 = {v, v, v, 1};
  return u;
}

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

// Whether a node of the mask selects on the picture under it, which differs
// between an edit's input and the finished render.
bool reads_picture(const Mask& mask) {
  // Disabled nodes do not count, as render_mask skips them.
  return std::any_of(mask.nodes.begin(), mask.nodes.end(), [](const MaskNode& n) {
    return n.enabled && (std::holds_alternative<MaskShape::Luma>(n.shape.v) ||
                         std::holds_alternative<MaskShape::Color>(n.shape.v));
  });
}

}  // namespace

// Tries three ways, cheapest first: a kept texture of this very raster, a kept one of the same
// size brought up to date, then a full upload.
GpuTex Engine::upload_brush_mask(const std::vector<Stroke>& strokes, uint32_t width,
                                 uint32_t height) {
  const auto [rw, rh] = assets_gpu::brush_raster_size(width, height);
  auto raster = assets_gpu::cached_brush_raster(strokes, rw, rh);
  // Compares the raster pointers, not the pixels, so this relies on cached_brush_raster handing
  // back the same raster for the same strokes.
  for (KeptBrush& k : kept_brushes)
    if (k.raster == raster) {
      k.used_in = renders;
      return k.tex.share();
    }
  const auto same_size = [&](const KeptBrush& k) {
    return k.tex.width == rw && k.tex.height == rh && k.raster->size() == raster->size();
  };
  // A texture already used in this render is passed over: passes recorded earlier still read it,
  // and rewriting it would give them the wrong strokes.
  auto it = std::find_if(kept_brushes.begin(), kept_brushes.end(),
                         [&](const KeptBrush& k) { return same_size(k) && k.used_in != renders; });
  if (it != kept_brushes.end()) {
    // The rows from the first to the last that differ, as RGBA.
    const size_t row = rw;
    // first starts past the end, so it stays at rh when no row differs and the upload is skipped.
    // If only rows 120 and 180 differ, the 61 rows from 120 to 180 are sent.
    size_t first = rh, last = 0;
    for (size_t y = 0; y < rh; ++y)
      if (std::memcmp(raster->data() + y * row, it->raster->data() + y * row, row) != 0) {
        first = std::min(first, y);
        last = y;
      }
    if (first < rh) {
      const size_t rows = last - first + 1;
      std::vector<uint8_t> rgba(rows * row * 4);
      const uint8_t* from = raster->data() + first * row;
      for (size_t i = 0; i < rows * row; ++i) {
        // The grey value goes to red, green and blue, with alpha opaque.
        std::memset(&rgba[i * 4], from[i], 3);
        rgba[i * 4 + 3] = 255;
      }
      queue.write_texture(it->tex.texture, rgba, 4 * rw, rw, uint32_t(rows), uint32_t(first));
    }
    it->raster = raster;
    it->used_in = renders;
    return it->tex.share();
  }
  GpuTex tex = upload_gray8(rw, rh, *raster);
  if (kept_brushes.size() >= kKeptBrushes) {
    // Makes room by dropping the first texture this render has not used. When all are in use, the
    // new one is returned without being kept, so the list never outgrows its limit.
    auto idle = std::find_if(kept_brushes.begin(), kept_brushes.end(),
                             [&](const KeptBrush& k) { return k.used_in != renders; });
    if (idle == kept_brushes.end()) return tex;
    kept_brushes.erase(idle);
  }
  kept_brushes.push_back({raster, tex.share(), renders});
  return tex;
}

// Draws each enabled node into S and folds it into M in list order, then feathers and finishes M.
// The returned target belongs to the caller, who must release it.
GpuTex Engine::render_mask(gpu::CommandEncoder& encoder, const GpuTex& base, const Mask& mask,
                           const RenderInputs& inputs) {
  const auto f16 = gpu::TextureFormat::Rgba16Float;
  const uint32_t W = base.width, H = base.height;
  // The mask so far; none until the first node, or the empty mask a node
  // combines onto: one texel, since it reads the same anywhere.
  std::optional<GpuTex> M;
  auto empty_mask = [&](uint32_t w, uint32_t h) {
    GpuTex t = acquire_target(w, h, f16);
    run_pass(encoder, "fill_const", shaders::body("fill_const"), t, base, nullptr, nullptr, nullptr,
             filled(0));
    return t;
  };

  for (const MaskNode& node : mask.nodes) {
    if (!node.enabled) continue;
    // p1[0] carries the kind of shape, from 0 for linear to 5 for a map; shape_switch below turns
    // it into the shader's switch.
    PassUniforms u;
    u.size = size_of(float(W), float(H));
    const GpuTex* aux = nullptr;
    std::optional<GpuTex> brush;
    bool empty = false;
    std::visit(Overload{
                   [&](const MaskShape::Linear&) { analytic(node.shape, u); },
                   [&](const MaskShape::Radial&) { analytic(node.shape, u); },
                   [&](const MaskShape::Luma& s) {
                     // Percentages become fractions, and the softness is held at 0.02 or more so
                     // that the edge never has zero width.
                     u.p0 = {s.low / 100, s.high / 100, std::max(s.softness / 100, 0.02f), 0};
                     u.p1 = {2, 0, 0, 0};
                   },
                   [&](const MaskShape::Color& s) {
                     u.p0 = {s.color[0], s.color[1], s.color[2], std::max(s.range / 100, 0.02f)};
                     u.p1 = {3, std::max(s.softness / 100, 0.02f), 0, 0};
                   },
                   [&](const MaskShape::Depth& s) {
                     u.p0 = {s.near / 100, s.far / 100, std::max(s.softness / 100, 0.02f), 0};
                     u.p1 = {4, 0, 0, 0};
                     auto it = inputs.maps.find(Aux::Depth);
                     aux = it == inputs.maps.end() ? nullptr : &it->second;
                     // With no depth map the node selects nothing: S is filled with 0 instead of
                     // being drawn.
                     empty = !aux;
                   },
                   [&](const MaskShape::Ai& s) {
                     u.p1 = {5, 0, 0, 0};
                     auto it = inputs.maps.find(s.target);
                     aux = it == inputs.maps.end() ? nullptr : &it->second;
                     empty = !aux;
                   },
                   [&](const MaskShape::Object& s) {
                     u.p1 = {5, 0, 0, 0};
                     // An empty name goes straight to end(), so it counts as a missing picture
                     // without a lookup.
                     auto it =
                         s.asset.empty() ? inputs.pictures.end() : inputs.pictures.find(s.asset);
                     aux = it == inputs.pictures.end() ? nullptr : &it->second;
                     empty = !aux;
                   },
                   [&](const MaskShape::Brush& s) {
                     u.p1 = {5, 0, 0, 0};
                     // aux points into brush, which is declared outside the visit so that the
                     // texture outlives it and is still there when the pass is recorded.
                     brush = upload_brush_mask(s.strokes, W, H);
                     aux = &*brush;
                   },
               },
               node.shape.v);

    GpuTex S = acquire_target(W, H, f16);
    if (empty) {
      run_pass(encoder, "fill_const", shaders::body("fill_const"), S, base, nullptr, nullptr,
               nullptr, filled(0));
    } else {
      const std::string_view kind = masks::shape_switch(u);
      // A kind without a switch gives a span of length 0, and so the plain body.
      const auto v = shaders::variant("mask_shape", shaders::body("mask_shape"),
                                      std::span(&kind, kind.empty() ? 0 : 1));
      run_pass(encoder, v.pass, v.text, S, base, aux, nullptr, nullptr, u);
    }
    brush.reset();

    PassUniforms c;
    c.p0 = {float(uint8_t(node.op)), node.invert ? 1.0f : 0.0f,
            std::clamp(node.opacity / 100, 0.0f, 1.0f), 0};
    // A shape that stays within 0 ... 1 can be the mask itself.
    if (!M && first_as_is(node) && (empty || u.p1[0] < 4.5f)) {
      // Here 4.5 parts the map shapes, kind 5, from the drawn ones, 0 to 4. Maps go through
      // mask_comb even when they come first, unless they are empty, since a fill of 0 is in range.
      M = std::move(S);
      continue;
    }
    if (!M) M = empty_mask(1, 1);
    // A pass cannot read the target it writes, so the combination goes to a fresh one and the old
    // mask is released afterwards.
    GpuTex next = acquire_target(W, H, f16);
    run_pass(encoder, "mask_comb", shaders::body("mask_comb"), next, *M, &S, nullptr, nullptr, c);
    release_target(std::move(*M));
    release_target(std::move(S));
    M = std::move(next);
  }
  // No node was enabled. This mask is itself the result, so it takes the full size, unlike the
  // one-texel start above.
  if (!M) M = empty_mask(W, H);

  if (mask.feather > 0.5f) {
    const float f = mask.feather / 100;
    // The blur grows with the square of the feather and with the longer side: feather 50 on 4000
    // pixels gives 0.25 x 0.06 x 4000 = 60, and feather 100 gives 240. It is never below 1 pixel.
    GpuTex blurred = gauss(encoder, *M, std::max(f * f * 0.06f * float(std::max(W, H)), 1.0f));
    release_target(std::move(*M));
    M = std::move(blurred);
  }

  // Skipped when the mask is not inverted, its density is within 0.1 of 100 and its shift within
  // 0.1 of 0.
  if (finished(mask)) {
    PassUniforms f;
    f.p0 = {mask.invert ? 1.0f : 0.0f, std::clamp(mask.density / 100, 0.0f, 1.0f), mask.shift / 100,
            0};
    GpuTex fin = acquire_target(W, H, f16);
    run_pass(encoder, "mask_fin", shaders::body("mask_fin"), fin, *M, nullptr, nullptr, nullptr, f);
    release_target(std::move(*M));
    M = std::move(fin);
  }
  return std::move(*M);
}

// Takes over both textures: whichever is not returned is released here, so the caller must not use
// either afterwards. Without a mask, or with one that has no nodes, the result passes through
// whole.
GpuTex Engine::mix_mask(gpu::CommandEncoder& encoder, GpuTex input, GpuTex result, const Edit& edit,
                        const RenderInputs& inputs) {
  if (!edit.mask || edit.mask->nodes.empty()) {
    release_target(std::move(input));
    return result;
  }
  // A mask that is one linear or radial shape as it is mixes in one pass.
  const Mask& mask = *edit.mask;
  if (std::optional<PassUniforms> shape = masks::lone_shape(edit)) {
    PassUniforms& u = *shape;
    u.size = size_of(float(input.width), float(input.height));
    const std::string_view switches[] = {masks::shape_switch(u), "SHAPE_MIX"};
    const auto v = shaders::variant("mask_shape", shaders::body("mask_shape"), switches);
    GpuTex T = acquire_target(input.width, input.height, gpu::TextureFormat::Rgba16Float);
    // The result sits in the second aux slot because mask_shape takes its map in the first, unused
    // by a linear or radial shape.
    run_pass(encoder, v.pass, v.text, T, input, nullptr, &result, nullptr, u);
    release_target(std::move(result));
    release_target(std::move(input));
    return T;
  }
  // The mask is drawn over the edit's input, so luma and colour nodes select on the picture as it
  // was before the edit.
  GpuTex M = render_mask(encoder, input, mask, inputs);
  GpuTex T = acquire_target(input.width, input.height, gpu::TextureFormat::Rgba16Float);
  run_pass(encoder, "mix_mask", shaders::body("mix_mask"), T, input, &result, &M, nullptr, {});
  // The overlay shows this very mask: it is kept for it rather than rendered again.
  if (overlay.mask && !overlay.tex && *overlay.mask == mask && !reads_picture(mask) &&
      input.width == overlay.width && input.height == overlay.height)
    overlay.tex = std::move(M);
  else
    release_target(std::move(M));
  release_target(std::move(result));
  release_target(std::move(input));
  return T;
}

}  // namespace quenlory
