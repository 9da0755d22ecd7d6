// Drawing the crop frame: shade, outline, guides, the marked suggestion,
// the handles and the ruler line.
#include <imgui.h>

#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/screens/masks/canvas_tools.h"
#include "ui/screens/masks/crop_overlay.h"

namespace quenlory::crop_overlay {
namespace {

// Runs the crop tool for one frame: it passes the pointer to press, move and release, then draws
// the result. The frame is worked out again after the input, so shade, guides and handles match
// the crop just changed. With the ruler on, its line takes the place of the handles. The return
// value tells the caller whether a gesture is still going on.
void guides(ImDrawList* d, int choice, float l, float t, float r, float b) {
  const ImU32 c = IM_COL32(255, 255, 255, 110);
  if (choice == 2) {
    d->AddLine(ImVec2(l, t), ImVec2(r, b), c, 0.8f);
    d->AddLine(ImVec2(r, t), ImVec2(l, b), c, 0.8f);
    return;
  }
  // Fractions of the width and height: thirds, the golden ratio or sixths. Any other choice leaves
  // the list empty and draws nothing.
  std::vector<float> f;
  if (choice == 0) f = {1 / 3.0f, 2 / 3.0f};
  if (choice == 1) f = {0.382f, 0.618f};
  if (choice == 3) f = {1 / 6.0f, 2 / 6.0f, 3 / 6.0f, 4 / 6.0f, 5 / 6.0f};
  for (float k : f) {
    d->AddLine(ImVec2(l + (r - l) * k, t), ImVec2(l + (r - l) * k, b), c, 0.8f);
    d->AddLine(ImVec2(l, t + (b - t) * k), ImVec2(r, t + (b - t) * k), c, 0.8f);
  }
}

}  // namespace

bool handle(QuenloryApp& app, const edit::Box& photo, const canvas_tools::Pointer& ptr,
            const Palette& p) {
  if (!app.active_photo) return false;
  MaskState& m = app.develop.masks;
  // Kept from before the input, because release may switch the ruler off; this frame still ends in
  // the ruler branch.
  const bool ruler = app.develop.crop.ruler;
  // Handles reach past the photo when the crop fills it, so a press just outside counts if it hits
  // one. A ruler line may start anywhere.
  if (ptr.pressed &&
      (ruler || photo.contains(ptr.x, ptr.y) || grab_at(crop_box(app, photo), ptr.x, ptr.y) >= 0))
    press(app, photo, ptr.x, ptr.y);
  if (ptr.held && !ruler) move(app, photo, ptr.x, ptr.y);
  if (ptr.released) release(app, ptr.x, ptr.y);

  ImDrawList* d = ImGui::GetWindowDrawList();
  const edit::Box c = crop_box(app, photo);
  const float L = c.x, T = c.y, R = c.x + c.w, B = c.y + c.h;
  const float pr = photo.x + photo.w, pb = photo.y + photo.h;
  const ImU32 shade = IM_COL32(0, 0, 0, 148);
  // The top and bottom bands take the full width, the side bands only the height between them.
  // Overlapping bands would darken twice, as the shade is translucent.
  d->AddRectFilled(ImVec2(photo.x, photo.y), ImVec2(pr, T), shade);
  d->AddRectFilled(ImVec2(photo.x, B), ImVec2(pr, pb), shade);
  d->AddRectFilled(ImVec2(photo.x, T), ImVec2(L, B), shade);
  d->AddRectFilled(ImVec2(R, T), ImVec2(pr, B), shade);
  d->AddRect(ImVec2(L, T), ImVec2(R, B), IM_COL32_WHITE, 0, 0, 1.5f);
  guides(d, app.develop.crop.guides, L, T, R, B);
  const auto& s = app.develop.crop;
  // The marked index may be older than the list, so it is checked against its length.
  if (s.marked_suggestion && *s.marked_suggestion < s.suggestions.size()) {
    const auto& r = s.suggestions[*s.marked_suggestion].crop;
    d->AddRect(ImVec2(photo.x + r[0] * photo.w, photo.y + r[1] * photo.h),
               ImVec2(photo.x + (r[0] + r[2]) * photo.w, photo.y + (r[1] + r[3]) * photo.h),
               theme::col(p.accent), 0, 0, 2);
  }
  if (ruler) {
    if (ptr.held)
      d->AddLine(ImVec2(m.press_at[0], m.press_at[1]), ImVec2(ptr.x, ptr.y), theme::col(p.accent),
                 2);
    return ptr.held;
  }
  // During a drag the grabbed handle stays lit even if the pointer leaves it or crosses another.
  const int hover = m.crop_grab >= 0 ? m.crop_grab : grab_at(c, ptr.x, ptr.y);
  if (hover == 0 && ptr.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // Starts at 1 because entry 0 is the inside of the frame and has no handle to draw.
  for (int i = 1; i < 9; ++i) {
    const CropHandle& h = crop_handles()[size_t(i)];
    const float cx = h.dx < 0 ? L : h.dx > 0 ? R : (L + R) / 2;
    const float cy = h.dy < 0 ? T : h.dy > 0 ? B : (T + B) / 2;
    // Half sizes: corners come out 8 by 8, left and right handles 4 by 16, top and bottom ones 16
    // by 4.
    const float hw = h.dx && h.dy ? 4.0f : h.dx ? 2.0f : 8.0f;
    const float hh = h.dx && h.dy ? 4.0f : h.dy ? 2.0f : 8.0f;
    d->AddRectFilled(ImVec2(cx - hw, cy - hh), ImVec2(cx + hw, cy + hh),
                     hover == i ? theme::col(p.accent) : IM_COL32_WHITE, 2);
  }
  // release has already cleared the grab, so the frame in which the button goes up returns false.
  return m.crop_grab >= 0;
}

}  // namespace quenlory::crop_overlay
