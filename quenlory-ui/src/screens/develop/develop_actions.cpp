// The develop screen's operations on the application: views, crop mode and
// the crop panel, tool cards, the edits list, white balance and layers.
#include "ui/screens/develop/develop_actions.h"

#include <algorithm>

#include "engine/readback.h"
#include "ui/app/app.h"
#include "ui/screens/develop/crop_math.h"
#include "ui/screens/develop/crop_panel.h"
#include "ui/screens/develop/edits_list.h"
#include "ui/screens/develop/layer_place.h"
#include "ui/screens/develop/param_rows.h"
#include "ui/screens/develop/tool_cards.h"
#include "ui/screens/develop/wb_presets.h"
#include "ui/screens/masks/masks_ui.h"

namespace quenlory {

namespace edit {

// Carries out the develop screen's commands by changing QuenloryApp, then either asks for a redraw
// through rerender or reports an edit through mark_recipe_changed. Work on the edits list passes
// through with_layer_edits, which puts the scoped layer's edits in the recipe's place for the
// length of one callback. Crop commands change recipe.geometry, and apart from flip and a
// cancelled crop they go through store_geometry, so an unchanged result reports nothing. Layer
// commands keep tools_layer, placing_layer and layer_grab in step with the layer list; place_drag
// moves a picture without reporting, and place_done reports it.
void set_view_mode(QuenloryApp& app, uint8_t mode) {
  app.view_mode = mode;
  app.rerender = true;
}

void toggle_before(QuenloryApp& app) {
  app.show_original = !app.show_original;
  app.rerender = true;
}

// Zoom and pan go back to neutral along with the flag, so no old offset is left over when fitting
// is switched off later.
void fit(QuenloryApp& app) {
  app.fit_to_window = true;
  app.zoom = 1.0f;
  app.pan = {0, 0};
  app.rerender = true;
}

// Runs content with recipe.edits standing for the scoped layer's edits, so the same code serves
// the photo and a layer. The lists are swapped, not copied: during the call the layer holds the
// photo's edits.
void with_layer_edits(QuenloryApp& app, const std::function<void()>& content) {
  auto& layer_id = app.develop.tools_layer;
  // A nested call must run directly. The lists are already swapped, and a second swap would hand
  // content the photo's edits again.
  if (!layer_id || app.editing_layer) return content();
  auto find = [&]() -> Layer* {
    for (Layer& l : app.recipe.layers)
      if (l.id == *layer_id) return &l;
    return nullptr;
  };
  Layer* layer = find();
  if (!layer) {
    // The scope names a layer that is gone, so it is dropped and content works on the photo's own
    // edits.
    layer_id.reset();
    return content();
  }
  // Copied because content may change or clear tools_layer, while the swap back must reach the
  // layer that was swapped in.
  const std::string id = *layer_id;
  // Taken before the swap, so the stash holds the recipe with each list in its proper place while
  // content runs.
  app.layer_stash = app.recipe;
  std::swap(app.recipe.edits, layer->edits);
  app.editing_layer = true;
  content();
  // The layer is looked up again by id, since content may have changed the layers vector and left
  // the earlier pointer dangling.
  for (Layer& l : app.recipe.layers)
    if (l.id == id) std::swap(app.recipe.edits, l.edits);
  app.editing_layer = false;
  app.layer_stash.reset();
  // A label held during the callback is reported only now, with the lists back in place and
  // editing_layer off. It is moved out and cleared first, so it is reported once.
  if (app.held_label) {
    std::string label = std::move(*app.held_label);
    app.held_label.reset();
    app.mark_recipe_changed(label);
  }
}

}  // namespace edit

namespace crop_panel {

// Remembers the geometry as it stands on entry, which is what leave_crop goes back to on cancel.
// Brush mode is switched off because the two modes do not run together.
void enter_crop(QuenloryApp& app) {
  app.develop.crop.reset();
  app.develop.crop.geometry_before = app.recipe.geometry;
  app.saved_crop = app.recipe.geometry;
  app.brush_mode = false;
  app.crop_mode = true;
  app.rerender = true;
}

void leave_crop(QuenloryApp& app, bool keep) {
  // Read before the resets below, which would otherwise discard the geometry to go back to;
  // saved_crop is the fallback.
  auto before = app.develop.crop.geometry_before;
  if (!before) before = app.saved_crop;
  app.develop.crop.reset();
  app.saved_crop.reset();
  app.crop_mode = false;
  app.rerender = true;
  // Cancelling reports a change only if the geometry really moved. Entering and cancelling at once
  // leaves the recipe as it was.
  if (!keep && before && !(*before == app.recipe.geometry)) {
    app.recipe.geometry = *before;
    app.mark_recipe_changed("Crop: cancelled");
  }
}

void toggle_crop(QuenloryApp& app) {
  if (app.crop_mode)
    leave_crop(app, true);
  else
    enter_crop(app);
}

// Gives nothing when no texture is loaded or a side is zero. The crop commands use it as their
// test for a usable photo and for the pixel sizes their ratio math needs.
std::optional<std::pair<uint32_t, uint32_t>> source_size(const QuenloryApp& app) {
  if (!app.src_tex || app.src_tex->width == 0 || app.src_tex->height == 0) return std::nullopt;
  return std::pair{app.src_tex->width, app.src_tex->height};
}

// Equal geometry returns early, so a command that ends where it started does not mark the recipe
// as changed.
void store_geometry(QuenloryApp& app, const Geometry& g, const std::string& label) {
  if (g == app.recipe.geometry) return;
  app.recipe.geometry = g;
  app.mark_recipe_changed(label);
}

void choose_ratio(QuenloryApp& app, std::string_view id) {
  auto size = source_size(app);
  if (!size) return;
  // Choosing the ratio that is already selected must not run with_ratio again and disturb the
  // present crop.
  if (ratio_pill(id, app.recipe.geometry, size->first, size->second).selected) return;
  store_geometry(app, crop_math::with_ratio(app.recipe.geometry, size->first, size->second, id),
                 "Crop: " + std::string(id));
}

void swap_sides(QuenloryApp& app) {
  auto size = source_size(app);
  if (!size) return;
  store_geometry(app, crop_math::swap_ratio(app.recipe.geometry, size->first, size->second),
                 "Crop: swap sides");
}

// Only the sign of direction picks the label: above zero reads "Turn right", anything else "Turn
// left".
void turn(QuenloryApp& app, int direction) {
  if (!source_size(app)) return;
  store_geometry(app, crop_math::turn(app.recipe.geometry, direction),
                 direction > 0 ? "Turn right" : "Turn left");
}

void flip(QuenloryApp& app, bool horizontal) {
  if (!source_size(app)) return;
  app.recipe.geometry = horizontal ? flip_h(app.recipe.geometry) : flip_v(app.recipe.geometry);
  app.mark_recipe_changed("Flip");
}

void reset(QuenloryApp& app) {
  if (!source_size(app)) return;
  store_geometry(app, Geometry::make_default(), "Crop: reset");
}

namespace {

// The active recipe without layers at the preview's size, read back.
std::optional<std::tuple<std::vector<uint8_t>, uint32_t, uint32_t>> straight_preview(
    QuenloryApp& app, bool straight) {
  auto size = source_size(app);
  if (!size || !app.engine) return std::nullopt;
  // Works on a copy, so clearing the layers for the analysis does not touch the open recipe.
  Recipe copy = app.recipe;
  copy.layers.clear();
  RenderOptions o;
  o.geometry = preview_geometry(copy.geometry, straight);
  auto [w, h] = preview_size(copy.geometry, size->first, size->second);
  o.width = w;
  o.height = h;
  GpuTex out = app.engine->render(*app.src_tex, app.src_scene, copy, app.aux_state, o,
                                  gpu::TextureFormat::Rgba8Unorm, false);
  // Four bytes per pixel match the Rgba8Unorm target of the render above.
  auto bytes = readback::read_texture(app.engine->device, app.engine->queue, out, 4);
  if (!bytes) return std::nullopt;
  // The size returned is that of the rendered texture, so it describes the bytes even if the
  // engine chose other sides than those asked for.
  return std::tuple{std::move(bytes).value(), out.width, out.height};
}

}  // namespace

void auto_level(QuenloryApp& app) {
  auto pv = straight_preview(app, true);
  if (!pv) return;
  auto& [px, w, h] = *pv;
  // Can be used unchecked below, because straight_preview has already failed if there was no
  // source size.
  auto size = source_size(app);
  auto result = level_with(app.recipe.geometry, size->first, size->second,
                           crop_math::find_tilt(px, w, h, 12.0f));
  // The note is kept even when no geometry comes back, so the panel can still tell the user the
  // outcome.
  app.develop.crop.level_note = result.note;
  if (result.geometry) store_geometry(app, *result.geometry, "Straighten");
}

void find_suggestions(QuenloryApp& app) {
  auto pv = straight_preview(app, false);
  if (!pv) return;
  auto& [px, w, h] = *pv;
  auto size = source_size(app);
  auto& c = app.develop.crop;
  c.suggestions =
      crop_math::suggest_crops(px, w, h, app.recipe.geometry, size->first, size->second);
  // The first suggestion starts out marked; an empty list marks none, so the mark never points
  // past the end.
  c.marked_suggestion = c.suggestions.empty() ? std::nullopt : std::optional<size_t>(0);
  // Lets an empty result be told apart from a search that has not been run.
  c.searched = true;
}

void apply_suggestion(QuenloryApp& app, size_t index) {
  auto& c = app.develop.crop;
  if (index >= c.suggestions.size()) return;
  // Copied out before the list is cleared, since a reference would dangle.
  crop_math::Suggestion s = c.suggestions[index];
  c.suggestions.clear();
  c.marked_suggestion.reset();
  if (!source_size(app)) return;
  // Starts from the present geometry so that only the aspect and the crop are replaced and its
  // other settings stay.
  Geometry g = app.recipe.geometry;
  g.aspect = s.ratio;
  g.crop = s.crop;
  store_geometry(app, g, "Crop: suggestion");
}

}  // namespace crop_panel

namespace edit_panels {

void apply_tool_params(QuenloryApp& app, const ToolDef& tool, ParamMap params) {
  // store_params writes into whichever edits list is in scope and returns the label for the
  // change.
  edit::with_layer_edits(
      app, [&] { app.mark_recipe_changed(store_params(app.recipe, tool, std::move(params))); });
}

void switch_tool(QuenloryApp& app, const ToolDef& tool, bool on) {
  edit::with_layer_edits(app, [&] {
    bool created = false;
    auto label = switch_tool(app.recipe, tool, on, created);
    if (created) app.expanded_tools.insert(tool.id);
    // Switching off a tool that has no edit changes nothing, so it is not reported. A newly
    // created edit also opens its card.
    if (created || tool_edit(app.recipe, tool.id)) app.mark_recipe_changed(label);
  });
}

void reset_tool(QuenloryApp& app, const ToolDef& tool) {
  edit::with_layer_edits(app, [&] {
    if (auto label = reset_tool(app.recipe, tool)) app.mark_recipe_changed(*label);
  });
}

void mask_tool(QuenloryApp& app, const ToolDef& tool) {
  edit::with_layer_edits(app, [&] {
    const Edit& e = app.recipe.edits[mask_edit(app.recipe, tool)];
    // The flag says whether the id belongs to a layer: false here for an edit, true in
    // layer_action.
    masks_ui::select(app, MaskTarget{e.id, false});
  });
  // Tab 0 is the one that shows layers and masks, so the new target comes into view.
  app.side_tab = 0;
  app.status = "Masks now go on " + tool.label;
}

void add_picture_layer(QuenloryApp& app) {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::Open;
  request.title = "Add a picture as a layer";
  request.filters = {{"Picture", "png"},  {"Picture", "jpg"},  {"Picture", "jpeg"},
                     {"Picture", "tif"},  {"Picture", "tiff"}, {"Picture", "webp"},
                     {"Picture", "heic"}, {"Picture", "psd"}};
  app.ask_file(request, [](QuenloryApp& a, const std::filesystem::path& chosen) {
    Layer layer = layer_place::picture_layer(chosen);
    if (a.catalog) {
      // A failed save only sets the status; the layer is still added.
      if (auto kept = a.catalog->record_picked_file(Catalog::PickedKind::Picture, chosen); !kept)
        a.status = "The picture choice was not saved: " + kept.error().text();
    }
    if (std::find(a.assets.chosen_pictures.begin(), a.assets.chosen_pictures.end(), chosen) ==
        a.assets.chosen_pictures.end())
      a.assets.chosen_pictures.push_back(chosen);
    // The id and the label are taken before the layer is moved into the list, because its strings
    // cannot be relied on afterwards.
    a.develop.tools_layer = layer.id;
    a.develop.placing_layer = true;
    const std::string label = "Layer: " + layer.name;
    a.recipe.layers.push_back(std::move(layer));
    a.mark_recipe_changed(label);
  });
}

void add_adjustment_layer(QuenloryApp& app) {
  // Numbers the name from the count of Photo layers: with two present the new one is "Adjustment
  // 3".
  size_t photo_layers = std::count_if(app.recipe.layers.begin(), app.recipe.layers.end(),
                                      [](const Layer& l) { return l.kind == LayerKind::Photo; });
  Layer layer = layer_place::new_layer(
      LayerKind::Photo, "Adjustment " + std::to_string(photo_layers + 1), std::nullopt);
  app.develop.tools_layer = layer.id;
  app.develop.placing_layer = false;
  app.recipe.layers.push_back(std::move(layer));
  app.mark_recipe_changed("Layer: adjustment");
}

void layer_action(QuenloryApp& app, const layers_ui::LayerAction& action) {
  auto& layers = app.recipe.layers;
  // Placing and scope are worked out from the list as it was before the action, because
  // action.index refers to those positions. apply_layer_action must therefore come after both.
  app.develop.placing_layer = layers_ui::placing_after(layers, app.develop.placing_layer, action);
  std::vector<std::string> ids;
  for (const Layer& l : layers) ids.push_back(l.id);
  app.develop.tools_layer = layers_ui::scope_after(ids, app.develop.tools_layer, action);
  std::optional<std::string> mask_for;
  // The id is saved now, as the position may no longer fit once the action has run.
  if (action.kind == layers_ui::LayerActionKind::AddMask && action.index < layers.size())
    mask_for = layers[action.index].id;
  if (auto label = layers_ui::apply_layer_action(layers, action)) app.mark_recipe_changed(*label);
  if (mask_for) app.mask_target = MaskTarget{*mask_for, true};
}

namespace {

// Finds the layer a drag may move: the scoped one, if it is an enabled picture. Adjustment layers
// and disabled pictures give null.
Layer* scoped_picture(QuenloryApp& app) {
  if (!app.develop.tools_layer) return nullptr;
  for (Layer& l : app.recipe.layers)
    if (l.id == *app.develop.tools_layer && l.kind == LayerKind::Image && l.enabled) return &l;
  return nullptr;
}

}  // namespace

void place_drag(QuenloryApp& app, int8_t grab, float photo_w, float photo_h, float dx, float dy,
                float from_x, float from_y) {
  Layer* layer = scoped_picture(app);
  if (!layer || grab < 0) return;
  // The photo's corner is the origin here, so from_x and from_y count from that corner, in the
  // same units as photo_w and photo_h.
  layer_place::apply_drag(*layer, grab, {0, 0, photo_w, photo_h}, from_x, from_y, from_x + dx,
                          from_y + dy);
  app.develop.layer_grab = grab;
  app.rerender = true;
}

void place_done(QuenloryApp& app) {
  const int8_t was = app.develop.layer_grab;
  // Cleared before the layer is looked up, so the grab ends even if the layer has gone or been
  // disabled.
  app.develop.layer_grab = -1;
  Layer* layer = scoped_picture(app);
  if (was >= 0 && layer) app.mark_recipe_changed(layer->name + ": placed");
}

}  // namespace edit_panels

namespace edits_list {

void toggle(QuenloryApp& app, size_t index, bool on) {
  edit::with_layer_edits(app, [&] {
    // Checked inside the callback because the index counts in the scoped list, which may be
    // shorter than the photo's.
    if (index >= app.recipe.edits.size()) return;
    app.recipe.edits[index].enabled = on;
    app.mark_recipe_changed("Edit toggle");
  });
}

void move(QuenloryApp& app, size_t from, size_t to) {
  edit::with_layer_edits(app, [&] {
    if (move_edit(app.recipe, from, to)) app.mark_recipe_changed("Reorder edits");
  });
}

void remove(QuenloryApp& app, size_t index) {
  edit::with_layer_edits(app, [&] {
    if (index >= app.recipe.edits.size()) return;
    // Looked up before the erase, which destroys the edit that holds the tool's id.
    const ToolDef* tool = tools::find_tool(app.recipe.edits[index].tool);
    app.recipe.edits.erase(app.recipe.edits.begin() + static_cast<std::ptrdiff_t>(index));
    app.mark_recipe_changed("Delete " + (tool ? tool->label : std::string("edit")));
  });
}

void open(QuenloryApp& app, size_t index) {
  edit::with_layer_edits(app, [&] {
    if (index >= app.recipe.edits.size()) return;
    const std::string& id = app.recipe.edits[index].tool;
    if (const ToolDef* tool = tools::find_tool(id)) app.tool_group = tool->group;
    app.right_panel = 0;
    app.expanded_tools.insert(id);
  });
}

}  // namespace edits_list

namespace param_rows {

// Sets temp and tint of the "balance" edit, either measured from the picture or taken from a
// preset, and creates the edit if there is none.
void choose_wb(QuenloryApp& app, std::string_view key) {
  const double as_shot = app.as_shot_kelvin.value_or(5500.0f);
  edit::with_layer_edits(app, [&] {
    auto index = edit_panels::tool_edit(app.recipe, "balance");
    double temp = 0, tint = 0;
    if (index) {
      const ParamMap& params = app.recipe.edits[*index].params;
      // A missing or non-numeric parameter counts as 0.
      auto num = [&](const char* name) {
        const JsonValue* v = params.find(name);
        return v && v->is_number() ? v->as_f64().value_or(0) : 0.0;
      };
      temp = num("temp");
      tint = num("tint");
    }
    std::string label;
    if (key == "auto") {
      // The present temp and tint go in too, since the preview was rendered with them and the
      // result replaces them.
      auto shifted = auto_balance(app.preview.small, temp, tint);
      if (!shifted) {
        app.status = "No neutral color was found. Use the dropper on something gray.";
        // Leaves only the callback; with_layer_edits still swaps the lists back. The balance stays
        // as it was.
        return;
      }
      std::tie(temp, tint) = *shifted;
      label = "Auto";
    } else {
      auto row = std::find_if(wb::kPresets.begin(), wb::kPresets.end(),
                              [&](const wb::Preset& p) { return p.key == key; });
      if (row == wb::kPresets.end()) return;
      // A preset without a kelvin value writes 0 for both settings; the others are converted
      // relative to the as-shot temperature.
      temp = row->kelvin ? wb::temp_for(*row->kelvin, as_shot) : 0;
      tint = row->kelvin ? row->tint : 0;
      label = std::string(row->label);
    }
    if (!index) {
      app.recipe.edits.push_back(Edit::make("balance", tools::defaults("balance")));
      index = app.recipe.edits.size() - 1;
    }
    Edit& e = app.recipe.edits[*index];
    // Choosing a balance also switches a disabled edit back on, as it would otherwise have no
    // visible effect.
    e.enabled = true;
    e.params.set("temp", JsonValue(temp));
    e.params.set("tint", JsonValue(tint));
    app.mark_recipe_changed("White balance: " + label);
  });
}

}  // namespace param_rows

}  // namespace quenlory
