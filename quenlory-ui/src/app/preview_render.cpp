// The renders of the active photo, made only when `rerender` is set: the
// preview, the unedited side-by-side render and the 256-pixel picture read
// back for the histogram and the coach.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/readback.h"
#include "ui/app/app.h"
#include "ui/app/preview_size.h"

namespace quenlory {
namespace {

// Rounds to the nearest pixel but never below 1, so a very thin crop still gives a texture that
// can be made and a side that can be divided by.
uint32_t scaled(double side, double scale) {
  return uint32_t(std::max<double>(std::lround(side * scale), 1));
}

// Registers the texture the first time, points the kept id at it afterwards.
void show_texture(TextureIds& ids, std::optional<ImTextureID>& id, const GpuTex& tex) {
  // The id handed to ImGui stays the same while the GL texture behind it may change from render to
  // render.
  const uint32_t name = tex.texture.gl_name();
  if (!id)
    id = ids.register_texture(name);
  else
    ids.update(*id, name);
}

}  // namespace

std::pair<uint32_t, uint32_t> preview_size(uint32_t source_width, uint32_t source_height,
                                           const Geometry& g, bool crop_mode, bool fit_to_window) {
  const double fw = crop_mode ? 1.0 : double(g.crop[2]);
  const double fh = crop_mode ? 1.0 : double(g.crop[3]);
  double sw = source_width, sh = source_height;
  if (g.quarter % 2 == 1) std::swap(sw, sh);
  const double w = scaled(fw * sw, 1.0), h = scaled(fh * sh, 1.0);
  const double limit = fit_to_window ? 1800.0 : 8192.0;
  const double scale = std::min(limit / std::max(w, h), 1.0);
  return {scaled(w, scale), scaled(h, scale)};
}

// A preview of 1800 by 1200 gives 256 by 171. The floor of 16 matters for long panoramas: 8192 by
// 256 would shrink to 256 by 8 and becomes 256 by 16.
std::pair<uint32_t, uint32_t> histogram_size(uint32_t width, uint32_t height) {
  const double scale = std::min(256.0 / double(std::max(width, height)), 1.0);
  return {std::max<uint32_t>(scaled(width, scale), 16),
          std::max<uint32_t>(scaled(height, scale), 16)};
}

namespace masks_ui {

// With `layer` set the id names a layer and edits are not searched; otherwise the edits inside
// layers are searched before the recipe's own. No match and a match without a mask both give
// nullopt.
std::optional<Mask> mask_of(const Recipe& recipe, const std::string& id, bool layer) {
  for (const Layer& l : recipe.layers) {
    if (layer && l.id == id) return l.mask;
    if (!layer)
      for (const Edit& e : l.edits)
        if (e.id == id) return e.mask;
  }
  if (!layer)
    for (const Edit& e : recipe.edits)
      if (e.id == id) return e.mask;
  return std::nullopt;
}

}  // namespace masks_ui

void QuenloryApp::render_gpu_with() {
  // Runs ahead of the early return, so the auto tone base is kept up to date even on frames that
  // render nothing.
  if (src_tex && engine)
    auto_tone::refresh_base(develop.auto_base, *engine, *src_tex, src_scene, aux_state,
                            src_photo == active_photo, active_photo);
  if (!rerender || !src_tex || !engine) return;
  const auto start = std::chrono::steady_clock::now();
  const bool original = show_original || before_held;
  const bool side_by_side = view_mode == 2 && !show_original && !before_held;
  // A preset being previewed wins over the stashed recipe of layer editing, and that one over the
  // recipe itself.
  const Recipe& shown = preset_state.preview ? preset_state.preview->recipe
                        : layer_stash        ? *layer_stash
                                             : recipe;
  const auto [w, h] =
      preview_size(src_tex->width, src_tex->height, shown.geometry, crop_mode, fit_to_window);

  RenderOptions o;
  // Crop mode shows the whole frame so that the crop can be drawn over it; preview_size ignores
  // the crop in this mode too, and the two must agree or the picture would be stretched.
  if (crop_mode) {
    Geometry whole = shown.geometry;
    whole.crop = {0, 0, 1, 1};
    o.geometry = whole;
  }
  o.width = w;
  o.height = h;
  // The mask is looked up in the recipe that is shown, so the overlay fits the picture beneath it.
  if (mask_target) o.mask = masks_ui::mask_of(shown, mask_target->id, mask_target->layer);
  if (view_mode == 1 && !original) o.split = split_position;
  o.overlay_color = overlay_color;
  o.overlay_style = overlay_style;
  if (active_image && active_image->second)
    o.full_long_edge =
        std::max(active_image->second->full_width, active_image->second->full_height);
  o.clip_warning = show_clipping;
  o.original = original;
  o.mask_overlay = mask_overlay;
  const auto format = gpu::TextureFormat::Rgba8Unorm;
  // Each render draws into the texture of the one before, when it fits.
  const auto kept = [](std::optional<GpuTex>& tex) {
    GpuTex out = tex ? std::move(*tex) : GpuTex{};
    tex.reset();
    return out;
  };
  // The histogram's picture is the preview's under its overlay unless the
  // preview frames, splits, marks clipping or shows another recipe: then it
  // is rendered on its own.
  const bool same_picture = !o.geometry && !o.split && !o.clip_warning && &shown == &recipe;
  // Derived from the preview's size and not the source's, so both pictures have the same shape
  // apart from rounding and the floor of 16.
  const auto [hw, hh] = histogram_size(w, h);
  GpuTex main, small;
  if (same_picture) {
    // One call yields both pictures, which saves a second run through the whole recipe.
    auto both =
        engine->render_into_with_copy(kept(preview.main), std::move(preview.small_target), hw, hh,
                                      *src_tex, src_scene, shown, aux_state, o, format);
    main = std::move(both.shown);
    small = std::move(both.copy);
  } else {
    main = engine->render_into(kept(preview.main), *src_tex, src_scene, shown, aux_state, o, format,
                               false);
  }

  // The unedited side has the same size as the preview but leaves out the overlay, split and
  // clipping options.
  if (side_by_side) {
    RenderOptions b;
    b.width = w;
    b.height = h;
    b.original = true;
    GpuTex before = engine->render_into(kept(preview.before), *src_tex, src_scene, recipe,
                                        aux_state, b, format, false);
    show_texture(texture_ids, preview.before_id, before);
    preview.before = std::move(before);
  }
  // Taken before the separate histogram render and the readback, so neither counts towards the
  // time shown.
  preview.render_ms =
      std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count();

  // Always renders `recipe`, even while a preset is previewed, so the histogram and the coach
  // describe the photo's own edits.
  if (!same_picture) {
    RenderOptions s;
    s.width = hw;
    s.height = hh;
    s.original = original;
    small = engine->render_into(std::move(preview.small_target), *src_tex, src_scene, recipe,
                                aux_state, s, format, false);
  }
  // If the readback fails, the last histogram and small picture stay. The histogram is built first
  // because the bytes are then moved away.
  if (auto bytes = readback::read_texture(engine->device, engine->queue, small, 4)) {
    histogram = Histogram::from_rgba8(*bytes);
    preview.small = std::move(bytes).value();
    preview.small_width = small.width;
    preview.small_height = small.height;
  }
  preview.small_target = std::move(small);

  show_texture(texture_ids, preview.main_id, main);
  preview.main = std::move(main);
  // Cleared only once everything is in place; the next render waits until something sets it again.
  rerender = false;
}

}  // namespace quenlory
