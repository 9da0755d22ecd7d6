// Drawing of a layer card: header with switch, name and icons, opacity,
// blend, the picture's sliders and place row, and the scope note.
#include <algorithm>
#include <string>

#include "engine/needs.h"
#include "ui/app/app.h"
#include "ui/kit/icons.h"
#include "ui/kit/texture_id.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/develop/develop_view.h"
#include "ui/screens/develop/layer_card.h"

namespace quenlory::layers_ui {
namespace {

using theme::col;
using theme::Family;

// Draws the cards of the layers list: layer_card for one layer and base_card for the photo beneath
// them. Changes to a layer's own fields are written to the recipe at once and reported as a
// Changed action with an undo label. Whatever affects the list, the mask or the tools' target is
// only returned as a LayerAction for the caller to carry out. base_card returns nothing and clears
// tools_layer itself, which makes the photo the target again.
Response header_icon(icons::Icon icon, bool selected, const char* tip, const Palette& p) {
  Response r =
      icons::icon_button(icon, col(p.text_faint), selected, col(p.accent), col(p.bg_hover), 11);
  if (r.hovered) ImGui::SetTooltip("%s", tip);
  return r;
}

// A box of `w` x `h` filled with the deepest background at the cursor, the
// texture drawn in it fitted and centred, or stretched over it.
void thumb_box(const GpuTex* tex, float w, float h, bool stretch, const Palette& p) {
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const ImVec2 b(a.x + w, a.y + h);
  ImDrawList* d = ImGui::GetWindowDrawList();
  d->AddRectFilled(a, b, col(p.bg_deep), 2);
  if (tex && tex->width && tex->height) {
    const float tw = float(tex->width), th = float(tex->height);
    // The longer side is scaled to the box width, so 200 x 100 in a 24 x 24 box is drawn 24 x 12.
    // This fits only boxes at least as tall as they are wide; the one unstretched call passes a
    // square.
    const float s = stretch ? 1.0f : w / std::max({tw, th, 1.0f});
    const float dw = stretch ? w : tw * s, dh = stretch ? h : th * s;
    const ImVec2 c((a.x + b.x) / 2, (a.y + b.y) / 2);
    d->AddImage(widgets::texture_id(*tex), ImVec2(c.x - dw / 2, c.y - dh / 2),
                ImVec2(c.x + dw / 2, c.y + dh / 2));
  }
  // Drawing through the draw list takes up no layout space, so the Dummy reserves it.
  ImGui::Dummy(ImVec2(w, h));
}

// The display thumbnail of an image layer's picture, when the render would
// find the picture too; none while it decodes.
const GpuTex* layer_thumb(QuenloryApp& app, const Layer& l) {
  if (l.kind != LayerKind::Image || !l.asset) return nullptr;
  auto found = needs::resolve_asset(app.assets, AssetKind::Picture, *l.asset);
  if (!found) return nullptr;
  return app.develop.asset_thumbs.get(app, found->second);
}

}  // namespace

// k must be a valid index into the recipe's layers. At most one action is returned per frame, and
// a later one replaces an earlier one.
std::optional<LayerAction> layer_card(QuenloryApp& app, size_t k, const Palette& p) {
  auto& layers = app.recipe.layers;
  // This reference is used until the card is finished, so nothing in here may add, remove or
  // reorder layers; deleting and moving are left to the caller.
  Layer& l = layers[k];
  // An empty tools_layer equals no id, so no layer card is then scoped.
  const bool scoped = app.develop.tools_layer == l.id;
  const bool placing = scoped && app.develop.placing_layer;
  std::optional<LayerAction> action;
  const auto changed = [&](const char* label) {
    action = LayerAction{LayerActionKind::Changed, k, label};
  };
  edit_panels::card_frame(
      scoped ? p.accent_tint : p.bg_control, scoped ? p.accent_tint_strong : p.line_control, [&] {
        // Header: switch, name, then from the right Delete, Move down, Move up, Mask.
        const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
        const float top = ImGui::GetCursorScreenPos().y;
        if (widgets::teal_switch(l.enabled, p).changed) changed("Layer toggle");
        ImGui::SameLine(0, 6);
        if (const GpuTex* thumb = layer_thumb(app, l)) {
          thumb_box(thumb, 24, 24, false, p);
          ImGui::SameLine(0, 6);
        }
        theme::label(Family::Proportional, 11.5f, col(p.text), l.name);
        // Icons are set from right to left, 19 apart: with the right edge at 300 they start at
        // 283, 264, 245 and 226. When a move icon is left out, the next one takes its place and
        // leaves no gap.
        float x = right - 17;
        const auto place_icon = [&] {
          ImGui::SameLine();
          ImGui::SetCursorScreenPos(ImVec2(x, top));
          x -= 19;
        };
        place_icon();
        if (header_icon(icons::Icon::Trash, false, "Delete layer", p).clicked)
          action = LayerAction{LayerActionKind::Delete, k, {}};
        // Index 0 is the bottom layer and cannot go lower; likewise the last one gets no "Move
        // up".
        if (k > 0) {
          place_icon();
          if (header_icon(icons::Icon::ChevronDown, false, "Move down", p).clicked)
            action = LayerAction{LayerActionKind::MoveDown, k, {}};
        }
        if (k + 1 < layers.size()) {
          place_icon();
          if (header_icon(icons::Icon::ChevronUp, false, "Move up", p).clicked)
            action = LayerAction{LayerActionKind::MoveUp, k, {}};
        }
        place_icon();
        // The icon lights up when there is a mask, but a click sends the same action either way.
        if (header_icon(icons::Icon::MaskDot, l.mask.has_value(), "Layer mask", p).clicked)
          action = LayerAction{LayerActionKind::AddMask, k, {}};

        // The slider works on a copy in double, and the field is written only on a real change.
        double opacity = l.opacity;
        if (widgets::darkroom_slider("Opacity", opacity, "%", widgets::kNeutral, p, 0, 100, 100, 1,
                                     0)
                .changed) {
          l.opacity = float(opacity);
          changed("Layer opacity");
        }

        theme::label(Family::Proportional, 11, col(p.text_dim), "Blend");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(std::min(ImGui::GetContentRegionAvail().x, 160.0f));
        // The text after ## is not shown; the layer's id in it keeps the combos of different cards
        // apart.
        if (ImGui::BeginCombo(("##blend" + l.id).c_str(),
                              std::string(blend_name(l.blend)).c_str())) {
          // The index is cast straight to Blend, so the names must stay in the order of the enum's
          // values.
          for (size_t b = 0; b < kBlendNames.size(); ++b) {
            const Blend mode = Blend(b);
            // The current blend again is no change.
            if (ImGui::Selectable(std::string(kBlendNames[b]).c_str(), mode == l.blend) &&
                mode != l.blend) {
              l.blend = mode;
              changed("Layer blend");
            }
          }
          ImGui::EndCombo();
        }

        if (l.kind == LayerKind::Image) {
          for (const LayerSlider& slider : kPictureSliders) {
            // The slider shows the field times its `shown` factor: an x of 0.5 reads as 50%, and a
            // slider set to 75 is stored as 0.75.
            double v = slider_value(l, slider);
            if (widgets::darkroom_slider(slider.label, v, std::string(slider.unit),
                                         widgets::kNeutral, p, slider.min, slider.max, slider.def,
                                         1, 0)
                    .changed) {
              set_from_slider(l, slider, v);
              changed(slider.undo);
            }
          }
          Response place = widgets::pill_button("Place on the photo", placing, p);
          if (place.hovered)
            ImGui::SetTooltip("Drag the picture on the photo to move, resize and turn it");
          // Sent whether or not placing is already on, so the caller decides what a second click
          // does.
          if (place.clicked) action = LayerAction{LayerActionKind::Place, k, {}};
          ImGui::SameLine(0, 4);
          Response flip = widgets::pill_button("Flip", l.flipX, p);
          if (flip.hovered) ImGui::SetTooltip("Mirror the picture");
          if (flip.clicked) {
            l.flipX = !l.flipX;
            changed("Layer flip");
          }
          ImGui::SameLine(0, 4);
          Response centre = widgets::pill_button("Center", false, p);
          if (centre.hovered) ImGui::SetTooltip("Center it on the photo");
          if (centre.clicked) {
            // 0.5 is 50% on the X and Y sliders, which is also their default.
            l.x = l.y = 0.5f;
            changed("Layer centered");
          }
        }
        // A card that is already scoped shows a note and takes no click of its own. On the others
        // a click counts only if no control acted in this frame and none is hovered or active;
        // otherwise pressing a button would also switch the tools to this layer.
        if (scoped) {
          theme::label(Family::Proportional, 10, col(p.accent),
                       "Tools on the right now change this layer only.");
        } else if (!action && ImGui::IsWindowHovered() && !ImGui::IsAnyItemHovered() &&
                   !ImGui::IsAnyItemActive()) {
          // A click on the card itself scopes the tools to this layer.
          ImGui::SetTooltip("Edit this layer with the tools");
          if (ImGui::IsMouseClicked(ImGuiMouseButton_Left))
            action = LayerAction{LayerActionKind::Scope, k, {}};
        }
      });
  return action;
}

void base_card(QuenloryApp& app, const Palette& p) {
  // No layer chosen for the tools means that they work on the photo.
  const bool base = !app.develop.tools_layer;
  const GpuTex* thumb = nullptr;
  if (app.active_photo) {
    const int64_t id = *app.active_photo;
    // Without a ready texture the thumbnail is requested, provided the photo is listed, and the
    // box stays empty. The lookup is repeated on each draw, so the picture appears once its
    // texture is there.
    if (auto it = app.thumb_textures.find(id); it != app.thumb_textures.end())
      thumb = &it->second;
    else if (const Photo* photo = app.listed_photo(id))
      app.request_thumb(id, photo->path);
  }
  edit_panels::card_frame(base ? p.accent_tint : p.bg_control,
                          base ? p.accent_tint_strong : p.line_control, [&] {
                            // Stretched to 34 x 24 whatever the photo's proportions.
                            thumb_box(thumb, 34, 24, true, p);
                            ImGui::SameLine(0, 8);
                            ImGui::BeginGroup();
                            theme::label(Family::Semibold, 11.5f, col(p.text), "Photo");
                            theme::label(Family::Proportional, 10, col(p.text_faint), "Base");
                            ImGui::EndGroup();
                            // Unlike in layer_card, hovered items need no test here: this card
                            // holds only a picture and labels, so a click on them should count as
                            // well.
                            if (!base && ImGui::IsWindowHovered() && !ImGui::IsAnyItemActive()) {
                              ImGui::SetTooltip("Edit the photo itself with the tools");
                              if (ImGui::IsMouseClicked(ImGuiMouseButton_Left))
                                app.develop.tools_layer.reset();
                            }
                          });
}

}  // namespace quenlory::layers_ui
