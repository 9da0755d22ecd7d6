// Drawing of a layer card: header with switch, name and icons, opacity,
// blend, the picture's sliders and place row, and the scope note.
#include <algorithm>
#include <string>

#include "ui/app/app.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/develop/develop_view.h"
#include "ui/screens/develop/layer_card.h"

namespace quenlory::layers_ui {
namespace {

using theme::col;
using theme::Family;

Response header_icon(icons::Icon icon, bool selected, const char* tip, const Palette& p) {
  Response r =
      icons::icon_button(icon, col(p.text_faint), selected, col(p.accent), col(p.bg_hover), 11);
  if (r.hovered) ImGui::SetTooltip("%s", tip);
  return r;
}

}  // namespace

std::optional<LayerAction> layer_card(QuenloryApp& app, size_t k, const Palette& p) {
  auto& layers = app.recipe.layers;
  Layer& l = layers[k];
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
        theme::label(Family::Proportional, 11.5f, col(p.text), l.name);
        float x = right - 17;
        const auto place_icon = [&] {
          ImGui::SameLine();
          ImGui::SetCursorScreenPos(ImVec2(x, top));
          x -= 19;
        };
        place_icon();
        if (header_icon(icons::Icon::Trash, false, "Delete layer", p).clicked)
          action = LayerAction{LayerActionKind::Delete, k, {}};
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
        if (header_icon(icons::Icon::MaskDot, l.mask.has_value(), "Layer mask", p).clicked)
          action = LayerAction{LayerActionKind::AddMask, k, {}};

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
        if (ImGui::BeginCombo(("##blend" + l.id).c_str(),
                              std::string(blend_name(l.blend)).c_str())) {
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
            l.x = l.y = 0.5f;
            changed("Layer centered");
          }
        }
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

}  // namespace quenlory::layers_ui
