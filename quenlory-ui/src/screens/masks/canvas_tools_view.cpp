// The masks' canvas tools in their order: crop overlay, erase marks, brush,
// erase-object pick, object pick, colour pick, white-balance eyedropper, sky and overlay
// placing, clone spots, point pucks, gradient handles.
#include <imgui.h>

#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/screens/masks/asset_picker.h"
#include "ui/screens/masks/brush_paint.h"
#include "ui/screens/masks/canvas_tools.h"
#include "ui/screens/masks/clone_ui.h"
#include "ui/screens/masks/crop_overlay.h"
#include "ui/screens/masks/erase_object.h"
#include "ui/screens/masks/gradient_gizmo.h"
#include "ui/screens/masks/masks_ui.h"
#include "ui/screens/masks/object_mask.h"
#include "ui/screens/masks/point_gizmo.h"

namespace quenlory::canvas_tools {
namespace {

// The picking cursor: a ring of 9 and a white cross of 13.
void pick_cursor(const Pointer& ptr, const edit::Box& photo, const Palette& p) {
  if (!ptr.hovered || !photo.contains(ptr.x, ptr.y)) return;
  ImDrawList* d = ImGui::GetWindowDrawList();
  d->AddCircle(ImVec2(ptr.x, ptr.y), 9, theme::col(p.accent), 0, 1.5f);
  d->AddLine(ImVec2(ptr.x - 13, ptr.y), ImVec2(ptr.x + 13, ptr.y), IM_COL32_WHITE, 1);
  d->AddLine(ImVec2(ptr.x, ptr.y - 13), ImVec2(ptr.x, ptr.y + 13), IM_COL32_WHITE, 1);
}

// Not clamped: a pointer outside the photo gives values below 0 or above 1, so callers check
// contains before using them. The minimum of 1 avoids dividing by zero on an empty box.
std::array<float, 2> fractions(const edit::Box& photo, const Pointer& ptr) {
  return {(ptr.x - photo.x) / std::max(photo.w, 1.0f), (ptr.y - photo.y) / std::max(photo.h, 1.0f)};
}

}  // namespace

// Offers the pointer to one tool after another; the first active one takes it and ends the call.
// The order is therefore the priority, and a mode tested early hides those below it. The result
// tells whether a tool claimed the pointer this frame.
bool handle_mask_tools(QuenloryApp& app, const edit::Box& canvas, const edit::Box& photo,
                       const Pointer& ptr, const Palette& p) {
  if (app.crop_mode) return crop_overlay::handle(app, photo, ptr, p);
  // While the unedited photo is shown, no marks are drawn and no tool below gets the pointer.
  if (app.show_original || app.before_held) return false;
  stroke_overlay::draw_erase_marks(app, photo, p);
  MaskState& m = app.develop.masks;
  if (app.brush_mode) {
    // A press on the brush bar must not begin a stroke, so only the press is filtered; drags and
    // releases are passed on from anywhere.
    if (ptr.pressed && !brush_bar_box(canvas).contains(ptr.x, ptr.y)) brush_press(app);
    if (ptr.held) brush_drag(app, photo, ptr.x, ptr.y);
    if (ptr.released) brush_release(app);
    draw_brush(app, canvas, photo, p);
    return true;
  }
  if (m.erase_pick) {
    erase_object::handle_erase_pick(app, photo, ptr, p);
    return true;
  }
  if (m.object_pick_armed) {
    object_mask::handle_object_pick(app, photo, ptr, p);
    return true;
  }
  if (m.color_pick_armed) {
    pick_cursor(ptr, photo, p);
    // A press outside the photo cancels the pick. One inside disarms it too, through
    // pick_color_at.
    if (ptr.pressed) {
      const auto [u, v] = fractions(photo, ptr);
      if (photo.contains(ptr.x, ptr.y))
        masks_ui::pick_color_at(app, u, v);
      else
        m.color_pick_armed = false;
    }
    return true;
  }
  if (app.develop.wb_eyedropper) {
    pick_cursor(ptr, photo, p);
    // Unlike the colour pick, a press outside the photo is ignored and the eyedropper stays armed.
    if (ptr.pressed && photo.contains(ptr.x, ptr.y)) {
      const auto [u, v] = fractions(photo, ptr);
      pick_wb_at(app, u, v);
    }
    return true;
  }
  // Placing a layer or dragging a hue leaves the pointer unclaimed and keeps the gizmos below from
  // reacting to it.
  if (app.develop.placing_layer || app.develop.hue_drag) return false;
  if (asset_picker::handle_place_drag(app, photo, ptr, p)) return true;
  if (clone_ui::handle_clone_gizmos(app, photo, ptr, p)) return true;
  if (point_gizmo::handle_point_gizmos(app, photo, ptr, p)) return true;
  if (ptr.pressed) gradient_gizmo::press(app, photo, ptr.x, ptr.y);
  // Read after the press and before the release, so a grab begun in this frame counts, and so does
  // one that is let go in it.
  const bool grabbed = m.gradient_grab >= 0;
  if (ptr.held && (ptr.dx != 0 || ptr.dy != 0))
    gradient_gizmo::move(app, photo, ptr.x, ptr.y, ptr.dx, ptr.dy);
  if (ptr.released) gradient_gizmo::release(app);
  gradient_gizmo::draw(app, photo, p);
  return grabbed;
}

}  // namespace quenlory::canvas_tools
