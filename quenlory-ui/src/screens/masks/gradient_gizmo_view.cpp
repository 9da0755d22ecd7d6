// Drawing the selected gradient part's guides and handles over the photo.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ui/app/app.h"
#include "ui/screens/masks/gradient_gizmo.h"

namespace quenlory::gradient_gizmo {
namespace {

// All four premultiplied channels times f: the same colour at f × alpha.
ImU32 scaled(Rgba c, float f) {
  // With an alpha of 255 and f = 0.75 this gives 191. The cap stops a larger product from wrapping
  // in uint8_t.
  return theme::with_alpha(c, uint8_t(std::min(std::lround(c.a * f), 255L)));
}

constexpr ImU32 kGuide = IM_COL32(200, 200, 200, 200);

// The flag joins the last point to the first, so the ring has no gap.
void closed(ImDrawList* d, const std::vector<std::array<float, 2>>& pts, ImU32 colour, float w) {
  std::vector<ImVec2> v;
  for (const auto& q : pts) v.emplace_back(q[0], q[1]);
  d->AddPolyline(v.data(), int(v.size()), colour, ImDrawFlags_Closed, w);
}

}  // namespace

// Takes its places from handles(), the same source press() uses, so a disc is drawn where it can
// be grabbed.
void draw(QuenloryApp& app, const edit::Box& photo, const Palette& p) {
  const MaskNode* node = selected_gradient(app);
  if (!node) return;
  ImDrawList* d = ImGui::GetWindowDrawList();
  const float sw = std::max(photo.w, 1.0f), sh = std::max(photo.h, 1.0f);
  const auto at = [&](float x, float y) {
    return ImVec2(photo.x + x * photo.w, photo.y + y * photo.h);
  };
  if (const auto* l = std::get_if<MaskShape::Linear>(&node->shape.v)) {
    // The right angle is taken in photo fractions and then stretched to pixels, so on a photo that
    // isn't square the guides may not look square to the axis on screen.
    float nx = -(l->to[1] - l->from[1]) * sw, ny = (l->to[0] - l->from[0]) * sh;
    const float len = std::hypot(nx, ny);
    // With both ends in one place there is no direction; nx and ny stay 0 and the guides shrink to
    // points instead of dividing by zero.
    if (len > 0) {
      nx /= len;
      ny /= len;
    }
    // Going one photo diagonal both ways reaches past the edges from any point on the photo.
    const float diag = std::hypot(sw, sh);
    const ImVec2 f = at(l->from[0], l->from[1]), t = at(l->to[0], l->to[1]);
    for (const ImVec2& q : {f, t})
      d->AddLine(ImVec2(q.x - diag * nx, q.y - diag * ny), ImVec2(q.x + diag * nx, q.y + diag * ny),
                 kGuide, 1.2f);
    d->AddLine(f, t, theme::col(p.accent), 1.0f);
  } else if (const auto* r = std::get_if<MaskShape::Radial>(&node->shape.v)) {
    const float a = r->angle * 0.017453292f;
    closed(d, ellipse_outline(r->radius[0], r->radius[1], a, photo, r->center, 1), kGuide, 1.2f);
    // The same scale as in handles(), so the Edge handle lies on this ring.
    const float c = std::clamp(1 - r->feather / 100, 0.0f, 1.0f);
    closed(d, ellipse_outline(r->radius[0], r->radius[1], a, photo, r->center, c),
           scaled(p.accent, 0.7f), 1.0f);
  }
  const ImVec2 m = ImGui::GetIO().MousePos;
  const int8_t grab = app.develop.masks.gradient_grab;
  for (const GradientHandle& h : handles(node->shape)) {
    const ImVec2 c = at(h.x, h.y);
    // Must match the reach in press(), or a handle would light up without being grabbable.
    const bool hovered = std::abs(m.x - c.x) <= 10 && std::abs(m.y - c.y) <= 10;
    const bool lit = hovered || grab == int8_t(h.kind);
    // A grabbed handle stays lit when the pointer runs ahead of it. Rotate is white in every
    // state, which sets it apart from Width on the same axis.
    const ImU32 fill = h.kind == HandleKind::Rotate ? IM_COL32_WHITE
                       : lit                        ? theme::col(p.accent)
                                                    : scaled(p.accent, 0.75f);
    const float radius = disc_radius(h.kind);
    d->AddCircleFilled(c, radius, fill);
    d->AddCircle(c, radius, IM_COL32_WHITE, 0, 1.5f);
    if (hovered && grab < 0) ImGui::SetTooltip("%s", hover_text(h.kind));
  }
}

}  // namespace quenlory::gradient_gizmo
