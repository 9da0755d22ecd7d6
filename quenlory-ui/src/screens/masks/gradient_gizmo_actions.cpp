// Gradient handles: their places, the change each drag makes, and the drag
// of the selected part from press to release.
#include <algorithm>
#include <cmath>

#include "ui/app/app.h"
#include "ui/screens/masks/gradient_gizmo.h"
#include "ui/screens/masks/masks_ui.h"

namespace quenlory::gradient_gizmo {
namespace {

// Degrees to radians: shapes store their angle in degrees, so 90 * kDeg gives about 1.5708 for cos
// and sin.
constexpr float kDeg = 0.017453292f;

std::array<float, 2> to_photo(const edit::Box& r, float x, float y) {
  return {(x - r.x) / std::max(r.w, 1.0f), (y - r.y) / std::max(r.h, 1.0f)};
}

}  // namespace

// Places are photo fractions, not pixels. A shape that is neither linear nor radial gives an empty
// list, and selected_gradient() relies on that to tell gradients from other parts.
std::vector<GradientHandle> handles(const MaskShape& shape) {
  if (const auto* l = std::get_if<MaskShape::Linear>(&shape.v))
    return {{HandleKind::Start, l->from[0], l->from[1]},
            {HandleKind::End, l->to[0], l->to[1]},
            {HandleKind::Middle, (l->from[0] + l->to[0]) / 2, (l->from[1] + l->to[1]) / 2}};
  const auto* r = std::get_if<MaskShape::Radial>(&shape.v);
  if (!r) return {};
  // The width axis points along (ca, sa) and the height axis along (-sa, ca); drag() uses the same
  // pair to go back.
  const float a = r->angle * kDeg, ca = std::cos(a), sa = std::sin(a);
  // Scale of the inner ring where the soft edge begins: feather 25 puts it at 0.75 of the radii,
  // feather 100 at 0, on the centre.
  const float c = std::clamp(1 - r->feather / 100, 0.0f, 1.0f);
  const float cx = r->center[0], cy = r->center[1], rx = r->radius[0], ry = r->radius[1];
  // The order matters, because press() takes the first handle within reach: with feather 100 Edge
  // lies on Centre, and Centre wins. Rotate sits on the width axis at 1.3 times the radius to stay
  // clear of Width, and Edge on the side opposite Height, so the two stay apart even at feather 0.
  return {{HandleKind::Centre, cx, cy},
          {HandleKind::Width, cx + rx * ca, cy + rx * sa},
          {HandleKind::Height, cx - ry * sa, cy + ry * ca},
          {HandleKind::Rotate, cx + 1.3f * rx * ca, cy + 1.3f * rx * sa},
          {HandleKind::Edge, cx + ry * c * sa, cy - ry * c * ca}};
}

// p is the pointer's place and d its step since the last call, both in photo fractions. Only
// Middle uses d; the other handles jump to p, so they don't gather rounding errors. A kind that
// doesn't belong to the shape changes nothing.
void drag(MaskShape& shape, HandleKind kind, std::array<float, 2> p, std::array<float, 2> d) {
  const auto clamp01 = [](std::array<float, 2> q) {
    return std::array<float, 2>{std::clamp(q[0], 0.0f, 1.0f), std::clamp(q[1], 0.0f, 1.0f)};
  };
  if (auto* l = std::get_if<MaskShape::Linear>(&shape.v)) {
    if (kind == HandleKind::Start) l->from = clamp01(p);
    if (kind == HandleKind::End) l->to = clamp01(p);
    // Both ends take the same step, which keeps the gradient's length and direction. There is no
    // clamp here, so an end may leave the photo.
    if (kind == HandleKind::Middle)
      for (int i = 0; i < 2; ++i) {
        l->from[size_t(i)] += d[size_t(i)];
        l->to[size_t(i)] += d[size_t(i)];
      }
    return;
  }
  auto* r = std::get_if<MaskShape::Radial>(&shape.v);
  if (!r) return;
  const float a = r->angle * kDeg, ca = std::cos(a), sa = std::sin(a);
  const float px = p[0] - r->center[0], py = p[1] - r->center[1];
  // Turns the pointer's offset back by the shape's angle: u runs along the width axis, v along the
  // height axis. At 90 degrees an offset of (0, 0.3) gives u = 0.3 and v = 0.
  const float u = px * ca + py * sa, v = -px * sa + py * ca;
  switch (kind) {
    case HandleKind::Centre:
      r->center = clamp01(p);
      break;
    case HandleKind::Width:
      // abs() lets the handle cross the centre without a negative radius, and the lower limit
      // keeps the ellipse from collapsing.
      r->radius[0] = std::clamp(std::abs(u), 0.01f, 2.0f);
      break;
    case HandleKind::Height:
      r->radius[1] = std::clamp(std::abs(v), 0.01f, 2.0f);
      break;
    case HandleKind::Rotate:
      // The angle follows the pointer's direction from the centre, in degrees from -180 to 180.
      r->angle = std::atan2(py, px) * 57.29578f;
      break;
    case HandleKind::Edge:
      // Undoes the ring scale in handles(): with a height radius of 0.28 and v = 0.07 the ring is
      // at 0.25, so feather becomes 75. The inner max avoids a division by zero.
      r->feather =
          std::clamp((1 - std::abs(v) / std::max(r->radius[1], 0.01f)) * 100, 0.0f, 100.0f);
      break;
    default:
      break;
  }
}

// Takes the angle in radians, unlike the shape's own field, and returns screen pixels. s scales
// both radii, so one function draws the outer ellipse (1) and the inner ring. The turn happens in
// photo fractions before the stretch to pixels, as in handles(), which keeps the handles on the
// line.
std::vector<std::array<float, 2>> ellipse_outline(float rx, float ry, float angle,
                                                  const edit::Box& photo,
                                                  std::array<float, 2> center, float s) {
  std::vector<std::array<float, 2>> out;
  out.reserve(65);
  const float ca = std::cos(angle), sa = std::sin(angle);
  for (int k = 0; k <= 64; ++k) {
    const float t = float(k) / 64 * 6.2831855f, ct = std::cos(t), st = std::sin(t);
    const float x = center[0] + s * rx * ct * ca - s * ry * st * sa;
    const float y = center[1] + s * rx * ct * sa + s * ry * st * ca;
    out.push_back({photo.x + x * photo.w, photo.y + y * photo.h});
  }
  return out;
}

float disc_radius(HandleKind kind) {
  return kind == HandleKind::Middle || kind == HandleKind::Centre ? 7.0f : 5.0f;
}

const char* hover_text(HandleKind kind) {
  switch (kind) {
    case HandleKind::Start:
    case HandleKind::End:
      return "Drag to set where the gradient starts and ends";
    case HandleKind::Middle:
    case HandleKind::Centre:
      return "Drag to move";
    case HandleKind::Width:
    case HandleKind::Height:
      return "Drag to resize";
    case HandleKind::Rotate:
      return "Drag to rotate";
    case HandleKind::Edge:
      return "Drag to soften the edge";
  }
  return "";
}

// The pointer leads into the recipe's node list and holds only until that list changes, so press,
// move and release each look it up again.
MaskNode* selected_gradient(QuenloryApp& app) {
  const auto& part = app.develop.masks.selected_part;
  if (!app.mask_target || !part) return nullptr;
  std::optional<Mask>* slot = masks_ui::mask_slot(app.recipe, *app.mask_target);
  if (!slot || !*slot) return nullptr;
  for (MaskNode& n : (*slot)->nodes)
    if (n.id == *part && !handles(n.shape).empty()) return &n;
  return nullptr;
}

// Clears the last grab first, so a miss leaves -1 and move() and release() do nothing. The reach
// is 10 pixels each way, wider than the discs drawn.
bool press(QuenloryApp& app, const edit::Box& photo, float x, float y) {
  app.develop.masks.gradient_grab = -1;
  MaskNode* node = selected_gradient(app);
  if (!node) return false;
  for (const GradientHandle& h : handles(node->shape)) {
    const float hx = photo.x + h.x * photo.w, hy = photo.y + h.y * photo.h;
    if (std::abs(x - hx) <= 10 && std::abs(y - hy) <= 10) {
      app.develop.masks.gradient_grab = int8_t(h.kind);
      return true;
    }
  }
  return false;
}

// dx and dy are pixels and are scaled to fractions here. Each step only asks for a new render; the
// undo step waits for release(), so a whole drag is one entry.
void move(QuenloryApp& app, const edit::Box& photo, float x, float y, float dx, float dy) {
  if (app.develop.masks.gradient_grab < 0) return;
  MaskNode* node = selected_gradient(app);
  if (!node) return;
  const float w = std::max(photo.w, 1.0f), h = std::max(photo.h, 1.0f);
  drag(node->shape, HandleKind(app.develop.masks.gradient_grab), to_photo(photo, x, y),
       {dx / w, dy / h});
  app.rerender = true;
}

// The grab is dropped before the lookup, so it ends even if the part was removed or deselected
// during the drag.
void release(QuenloryApp& app) {
  if (app.develop.masks.gradient_grab < 0) return;
  app.develop.masks.gradient_grab = -1;
  const MaskNode* node = selected_gradient(app);
  if (!node) return;
  app.mark_recipe_changed(std::holds_alternative<MaskShape::Linear>(node->shape.v)
                              ? "Mask: linear gradient"
                              : "Mask: radial gradient");
}

}  // namespace quenlory::gradient_gizmo
