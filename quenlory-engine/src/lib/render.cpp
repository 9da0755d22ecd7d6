// The render sequence: geometry, before copy, edits, layers, the profile
// look and the output encoding, recorded into one encoder and submitted once.
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <utility>

#include "engine/engine.h"
#include "engine/framed_inputs.h"
#include "engine/limits.h"
#include "engine/look.h"
#include "engine/shaders.h"
#include "engine/tool_layers.h"
#include "engine/uniforms.h"
#include "lib/joined_pass.h"

namespace quenlory {

namespace render {

// A side of 0 is raised to 1 before the fit, so that no empty texture is asked for.
std::pair<uint32_t, uint32_t> output_size(uint32_t width, uint32_t height, uint32_t limit) {
  return limits::fit_to_limit(std::max(width, 1u), std::max(height, 1u), limit);
}

// Output pixels per pixel of the full-size picture, at most 1. An odd quarter turn swaps the
// source's sides before the crop fractions apply. A 6000 x 4000 source with quarter 1 and a crop
// of 0.5 x 1 is 2000 x 6000; shown at 500 x 1500 it gives 0.25. If the source is itself a
// reduction of a picture 12000 long, f is 0.5 and the result 0.125.
float resolution_scale(const Geometry& g, uint32_t sw, uint32_t sh, uint32_t w, uint32_t h,
                       uint32_t full_long_edge) {
  const bool odd = (g.quarter & 1u) != 0;
  const double ws = odd ? sh : sw, hs = odd ? sw : sh;
  const double cw = std::max(std::round(double(g.crop[2]) * ws), 1.0);
  const double ch = std::max(std::round(double(g.crop[3]) * hs), 1.0);
  const double s = std::max(sw, sh);
  const double f = full_long_edge > s ? s / full_long_edge : 1.0;
  return float(std::min(double(std::max(w, h)) / std::max(cw, ch) * f, 1.0));
}

// Finds the first visible image layer whose picture is present. The look is then applied to the
// working picture just before that layer instead of in the output pass. No index means that the
// output pass keeps the look, if the source is scene-referred.
std::optional<size_t> look_layer(const Recipe& recipe, const RenderInputs& inputs,
                                 bool scene_referred, bool original) {
  if (!scene_referred || original || recipe.layers.empty() || inputs.pictures.empty())
    return std::nullopt;
  for (size_t i = 0; i < recipe.layers.size(); ++i) {
    const Layer& l = recipe.layers[i];
    if (l.enabled && l.kind == LayerKind::Image && l.asset && l.opacity > 0 &&
        inputs.pictures.count(*l.asset))
      return i;
  }
  return std::nullopt;
}

// A mask in the options wins over those of the recipe, and an empty one there means no overlay,
// not a search of the recipe. Otherwise edits come before layers. The pointer reaches into the
// options or the recipe, so it is valid only as long as they are.
const Mask* overlay_mask(const Recipe& recipe, const RenderOptions& options) {
  if (!options.mask_overlay) return nullptr;
  if (options.mask) return options.mask->nodes.empty() ? nullptr : &*options.mask;
  for (const Edit& e : recipe.edits)
    if (e.mask && !e.mask->nodes.empty()) return &*e.mask;
  for (const Layer& l : recipe.layers)
    if (l.mask && !l.mask->nodes.empty()) return &*l.mask;
  return nullptr;
}

// Null when no profile is named or its lattice was not supplied; callers then pass a size of 0 and
// the profile's constants are used.
const LutTex* dcp_lut(const Recipe& recipe, const RenderInputs& inputs) {
  if (!recipe.profileAsset || recipe.profileAsset->empty() || inputs.dcp_luts.empty())
    return nullptr;
  auto it = inputs.dcp_luts.find(*recipe.profileAsset);
  return it == inputs.dcp_luts.end() ? nullptr : &it->second;
}

// The comparisons are exact on purpose of the switch: the slightest crop or turn must go through
// the general mapping.
std::vector<std::string_view> fetch_switches(const PassUniforms& u) {
  // No crop, perspective, flip, stretch, turn or straightening: whatever the aspect.
  const bool identity = u.p0 == Vec4{0, 0, 1, 1} && u.p1[0] == 1 && u.p1[1] == 0 && u.p1[2] == 0 &&
                        u.p2 == Vec4{1, 1, 0, 0} && u.p3[0] == 1;
  if (identity) return {"GEO_IDENTITY"};
  return {};
}

// FRAME_TEXELS needs equal sizes as well as the identity, because only then does each output texel
// match one source texel.
std::vector<std::string_view> fetch_switches(const PassUniforms& u, uint32_t sw, uint32_t sh,
                                             uint32_t w, uint32_t h) {
  std::vector<std::string_view> s = fetch_switches(u);
  if (!s.empty() && sw == w && sh == h) s.push_back("FRAME_TEXELS");
  return s;
}

}  // namespace render

// Takes the input and returns a new target of its size holding linear Rec.2020, so layers can
// still be applied on top and the output pass does the encoding later.
GpuTex Engine::raw_look(gpu::CommandEncoder& encoder, GpuTex input, const Recipe& recipe,
                        const RenderInputs& inputs) {
  const LutTex* lut = render::dcp_lut(recipe, inputs);
  GpuTex out = acquire_target(input.width, input.height, gpu::TextureFormat::Rgba16Float);
  PassUniforms u = look::raw_look_uniforms(uint8_t(recipe.profile), lut ? lut->size : 0);
  const auto v = shaders::variant("raw_look", shaders::body("output"), look::output_switches(u));
  run_pass(encoder, v.pass, v.text, out, input, nullptr, lut ? &lut->tex : nullptr, nullptr, u);
  release_target(std::move(input));
  return out;
}

GpuTex Engine::render(const GpuTex& source, bool scene_referred, const Recipe& recipe,
                      const RenderInputs& inputs, const RenderOptions& options,
                      gpu::TextureFormat format, bool linear_hdr) {
  return render_from(source, nullptr, scene_referred, recipe, inputs, options, format, linear_hdr);
}

// `read` and the pointer name the same texture. The pointer tells render_from that it may give the
// source up to the opening pass, which it offers only for Rgba16Float.
GpuTex Engine::render_taking(GpuTex source, bool scene_referred, const Recipe& recipe,
                             const RenderInputs& inputs, const RenderOptions& options,
                             gpu::TextureFormat format, bool linear_hdr) {
  const GpuTex& read = source;
  return render_from(read, &source, scene_referred, recipe, inputs, options, format, linear_hdr);
}

GpuTex Engine::render_into(GpuTex target, const GpuTex& source, bool scene_referred,
                           const Recipe& recipe, const RenderInputs& inputs,
                           const RenderOptions& options, gpu::TextureFormat format,
                           bool linear_hdr) {
  return render_from(source, nullptr, scene_referred, recipe, inputs, options, format, linear_hdr,
                     &target);
}

Engine::WithCopy Engine::render_into_with_copy(GpuTex target, GpuTex copy_target,
                                               uint32_t copy_width, uint32_t copy_height,
                                               const GpuTex& source, bool scene_referred,
                                               const Recipe& recipe, const RenderInputs& inputs,
                                               const RenderOptions& options,
                                               gpu::TextureFormat format) {
  // render_from writes through this pointer and may replace the texture if its size or format does
  // not fit, so copy_target is moved out only after that call.
  const CopyOut copy{&copy_target, std::max(copy_width, 1u), std::max(copy_height, 1u)};
  GpuTex shown = render_from(source, nullptr, scene_referred, recipe, inputs, options, format,
                             false, &target, &copy);
  return {std::move(shown), std::move(copy_target)};
}

// Records the frame in a fixed order: geometry, framed inputs, edits, layers, output pass, copy,
// mask overlay. `working` holds the current picture and is handed from step to step. `taken`,
// `into` and `copy` may each be null.
GpuTex Engine::render_from(const GpuTex& source, GpuTex* taken, bool scene_referred,
                           const Recipe& recipe, const RenderInputs& inputs,
                           const RenderOptions& options, gpu::TextureFormat format, bool linear_hdr,
                           GpuTex* into, const CopyOut* copy) {
  const auto f16 = gpu::TextureFormat::Rgba16Float;
  const auto [W, H] = render::output_size(options.width, options.height, max_texture_dimension());
  gpu::CommandEncoder encoder = device.create_command_encoder("quenlory-render");
  ++renders;

  // Geometry first: everything after runs at output resolution.
  const Geometry& g = options.geometry ? *options.geometry : recipe.geometry;
  PassUniforms gu;
  gu.size = size_of(float(W), float(H));
  const auto blocks = uniforms::pack_geometry(g, source.width, source.height);
  gu.p0 = blocks[0];
  gu.p1 = blocks[1];
  gu.p2 = blocks[2];
  gu.p3 = blocks[3];
  scale = render::resolution_scale(g, source.width, source.height, W, H, options.full_long_edge);
  // Only the geometry pass reads the source; recorded passes keep it alive.
  // It waits to open the first run of edits (joined_pass.h) unless the
  // before copy needs the working picture first.
  OpeningPass opening{{"fetch_geo", shaders::body("fetch_geo"),
                       render::fetch_switches(gu, source.width, source.height, W, H), gu},
                      &source,
                      W,
                      H,
                      taken && taken->format == f16 ? taken : nullptr};
  std::optional<GpuTex> working;
  // An empty edit list makes the geometry pass run by itself, giving the unedited picture that the
  // before copy is made from.
  if (options.split) working = run_edits_between(*this, encoder, opening, {}, inputs, nullptr);
  geo = gu;
  // Maps and landmarks are of the whole picture: the edits see them framed.
  const std::optional<RenderInputs> framed =
      framed_inputs(*this, encoder, inputs, g, gu, source.width, source.height, W, H,
                    object_pictures(recipe, render::overlay_mask(recipe, options)));
  // `framed` owns the replaced inputs and lives to the end of the function, so this reference
  // stays valid for the edits, layers and mask.
  const RenderInputs& in = framed ? *framed : inputs;

  std::optional<GpuTex> before;
  if (options.split) {
    before = acquire_target(W, H, f16);
    run_pass(encoder, "copy", shaders::body("copy"), *before, *working, nullptr, nullptr, nullptr,
             {});
  }

  const std::optional<size_t> look_at =
      render::look_layer(recipe, inputs, scene_referred, options.original);
  // The output pass will skip the look when a layer has taken it over, so the before side must get
  // it here or the two halves of the split would not match.
  if (look_at && before) before = raw_look(encoder, std::move(*before), recipe, inputs);

  const Mask* overlay_mask = render::overlay_mask(recipe, options);
  // The overlay state is a member that the edits can fill while they run. The earlier value is
  // saved here and put back once the mask has been taken out.
  OverlayMask outer = std::exchange(overlay, {overlay_mask, W, H, std::nullopt});
  const bool look_here = scene_referred && !look_at;
  // raw_look finds its own lattice, so none is bound in the output pass when the look happens at a
  // layer.
  const LutTex* lut = look_here ? render::dcp_lut(recipe, inputs) : nullptr;
  look::OutputChoice choice;
  choice.profile = uint8_t(recipe.profile);
  choice.look_here = look_here;
  choice.space = options.space;
  choice.clip_warning = options.clip_warning;
  choice.split = options.split;
  choice.linear_hdr = linear_hdr;
  choice.dcp_size = lut ? lut->size : 0;
  // The result's own texture: the one given when it fits.
  const auto result = [&](gpu::TextureFormat f) {
    // The given target is moved out here, so it can serve as one result only; a wrong size or
    // format falls back to a display target.
    if (into && into->texture && into->width == W && into->height == H && into->format == f)
      return std::move(*into);
    return display_target(W, H, f);
  };
  const PassUniforms ou = look::output_uniforms(choice);
  // The output pass may close the last run of edits when nothing else reads
  // the working picture and it binds no before copy or profile lattice.
  ClosingPass closing{{"output", shaders::body("output"), look::output_switches(ou), ou},
                      [&] { return result(format); },
                      std::nullopt};
  // Each condition stands for a later reader or an extra binding: the before copy, the lattice, a
  // mask that may be drawn from the working picture, or layers still to be applied.
  const bool closes =
      !before && !lut && !overlay_mask && (options.original || recipe.layers.empty());
  // No working picture yet means the geometry pass is still waiting, so it is joined to the edits.
  // With a split it has already run, and the edits start from its result; for the original that
  // result is left as it is.
  if (!working)
    working = run_edits_between(*this, encoder, opening,
                                options.original ? std::span<const Edit>{} : recipe.edits, in,
                                closes ? &closing : nullptr);
  else if (!options.original)
    working = run_edits(*this, encoder, std::move(*working), recipe.edits, in);
  if (!options.original) {
    for (size_t i = 0; i < recipe.layers.size(); ++i) {
      // Tested before takes_part, so the look is applied at this index even if the layer itself is
      // then skipped. Layers below it are blended before the look, this one and those above it
      // after.
      if (look_at && i == *look_at)
        working = raw_look(encoder, std::move(*working), recipe, inputs);
      const Layer& layer = recipe.layers[i];
      if (!layers::takes_part(layer, in)) continue;
      working = layers::apply(*this, encoder, std::move(*working), layer, in);
    }
  }

  std::optional<GpuTex> shown_mask = std::move(overlay.tex);
  // If the edits left no mask texture, the mask is drawn now from the finished working picture,
  // which is why this comes before the output pass.
  if (overlay_mask && !shown_mask) shown_mask = render_mask(encoder, *working, *overlay_mask, in);
  overlay = std::move(outer);

  // Three cases: the closing pass has already drawn the output; an overlay will follow, so the
  // given target is saved for it and the output goes to an intermediate one; or the output is the
  // result itself.
  GpuTex out = closing.drawn        ? std::move(*closing.drawn)
               : shown_mask && into ? acquire_target(W, H, format)
                                    : result(format);
  // Skipped when the output was drawn as the closing pass, which leaves no working picture.
  if (working) {
    const auto ov = shaders::variant("output", shaders::body("output"), look::output_switches(ou));
    run_pass(encoder, ov.pass, ov.text, out, *working, before ? &*before : nullptr,
             lut ? &lut->tex : nullptr, nullptr, ou);
  }
  if (before) release_target(std::move(*before));
  // Made before the overlay is drawn, so the copy shows the encoded picture without the mask. Its
  // size may differ from the output's.
  if (copy) {
    GpuTex& c = *copy->tex;
    if (!(c.texture && c.width == copy->width && c.height == copy->height && c.format == format))
      c = display_target(copy->width, copy->height, format);
    run_pass(encoder, "copy", shaders::body("copy"), c, out, nullptr, nullptr, nullptr, {});
  }

  if (shown_mask) {
    // The overlay result is Rgba8Unorm whatever `format` says, so the given target is used only if
    // it has that format.
    GpuTex overlay = result(gpu::TextureFormat::Rgba8Unorm);
    run_pass(encoder, "mask_overlay", shaders::body("mask_overlay"), overlay, out, &*shown_mask,
             nullptr, nullptr,
             look::mask_overlay_uniforms(options.overlay_color, options.overlay_style));
    release_target(std::move(*shown_mask));
    // Only with `into` did the output come from acquire_target, so only then is it released;
    // otherwise it is a display target that the assignment below replaces.
    if (into) release_target(std::move(out));
    out = std::move(overlay);
  }

  if (working) release_target(std::move(*working));
  lent_source.reset();
  // Everything above was only recorded; the whole frame goes to the queue in this one submission,
  // and the returned texture has its contents once that has run.
  queue.submit(encoder.finish());
  return out;
}

}  // namespace quenlory
