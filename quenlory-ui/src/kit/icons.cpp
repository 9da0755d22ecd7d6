// Icon drawings in units of half the icon box, origin at its centre, y down.
#include "ui/kit/icons.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace quenlory::icons {
namespace {

// Draws icons as strokes and filled shapes on an ImGui draw list, scaled to the box they are
// given. paint_icon fits a centred square into the box and builds a Pen from it, draw chooses the
// shape, and the pen's methods turn unit coordinates into pixels. Outlines computed as whole point
// lists are already in pixels and go straight to stroke. icon_button adds a click area, a
// background and the choice of ink around the same painting.
constexpr float kPi = 3.14159265358979f;

// Carries what one icon needs: c is the centre in pixels, r half the square's side and w the
// stroke width in pixels. Coordinates from -1 to 1 span the square.
struct Pen {
  ImDrawList* dl;
  ImVec2 c;
  float r;
  float w;
  ImU32 colour;
  float mirror = 1.0f;  // -1 draws the mirror image about the vertical axis

  // With c at (50, 50) and r 10, the point (0.5, -0.2) lands on (55, 48), or on (45, 48) when
  // mirrored.
  ImVec2 at(float x, float y) const { return ImVec2(c.x + mirror * x * r, c.y + y * r); }
  bool visible() const { return (colour & IM_COL32_A_MASK) != 0; }

  void line(float x0, float y0, float x1, float y1) const {
    if (visible()) dl->AddLine(at(x0, y0), at(x1, y1), colour, w);
  }
  // Takes unit coordinates, unlike stroke, which it calls with the converted points. A negative
  // width stands for the pen's own w.
  void poly(std::initializer_list<ImVec2> pts, bool closed, float width = -1.0f) const {
    std::vector<ImVec2> v;
    for (ImVec2 p : pts) v.push_back(at(p.x, p.y));
    stroke(v, closed, width);
  }
  // Expects pixels: points that have been through at() or were computed around c. Unit coordinates
  // passed here would collapse into a speck at the screen's origin.
  void stroke(const std::vector<ImVec2>& v, bool closed, float width = -1.0f) const {
    if (!visible()) return;
    dl->AddPolyline(v.data(), int(v.size()), colour, closed ? ImDrawFlags_Closed : 0,
                    width < 0 ? w : width);
  }
  // The segment count of 0 lets ImGui choose one to suit the radius.
  void circle(float x, float y, float radius) const {
    if (visible()) dl->AddCircle(at(x, y), radius * r, colour, 0, w);
  }
  void dot(float x, float y, float radius) const {
    dl->AddCircleFilled(at(x, y), radius * r, colour);
  }
  // Rectangle outline from (x0, y0) to (x1, y1) with a corner radius in pixels.
  void rect(float x0, float y0, float x1, float y1, float rounding) const {
    if (!visible()) return;
    ImVec2 a = at(x0, y0), b = at(x1, y1);
    // Mirroring swaps left and right, so the corners are sorted again before they reach AddRect.
    dl->AddRect(ImVec2(std::min(a.x, b.x), std::min(a.y, b.y)),
                ImVec2(std::max(a.x, b.x), std::max(a.y, b.y)), colour, rounding, 0, w);
  }
};

// Ten corners, 36 degrees apart, alternate between the radii 0.82 and 0.36. The first lies at -90
// degrees, which is straight up because y runs down. The result is in pixels.
std::vector<ImVec2> star_points(const Pen& p) {
  std::vector<ImVec2> pts;
  for (int i = 0; i < 10; ++i) {
    const float a = -kPi / 2 + i * kPi / 5;
    const float rad = (i % 2 == 0) ? 0.82f : 0.36f;
    pts.push_back(p.at(rad * std::cos(a), rad * std::sin(a)));
  }
  return pts;
}

void tray(const Pen& p) {
  p.poly({{-0.65f, 0.15f}, {-0.65f, 0.65f}, {0.65f, 0.65f}, {0.65f, 0.15f}}, false);
}

// The arc runs clockwise on screen from -2.2 to 2.5 radians in 14 steps, about 269 degrees. The
// gap it leaves is on the left, where the arrowhead is drawn.
void reset_drawing(const Pen& p) {
  std::vector<ImVec2> arc;
  for (int i = 0; i < 15; ++i) {
    const float a = -2.2f + (2.5f + 2.2f) * float(i) / 14.0f;
    arc.push_back(p.at(0.62f * std::cos(a), 0.62f * std::sin(a)));
  }
  p.stroke(arc, false);
  p.poly({{-0.65f, -0.5f}, {-0.62f, -0.1f}, {-0.24f, -0.14f}}, false);
}

// The shaft's first point and the arrowhead's corner are both (-0.58, -0.15); move them together.
void undo_drawing(const Pen& p) {
  p.poly({{-0.58f, -0.15f}, {0.25f, -0.15f}, {0.58f, 0.2f}, {0.25f, 0.55f}}, false);
  p.poly({{-0.2f, -0.5f}, {-0.58f, -0.15f}, {-0.2f, 0.2f}}, false);
}

// The pen is taken by reference because the mirrored icons flip it before they reuse a drawing.
// paint_icon makes a new pen for each icon, so the flip doesn't carry over.
void draw(Pen& p, Icon icon) {
  switch (icon) {
    case Icon::Sun:
      p.circle(0, 0, 0.42f);
      for (int k = 0; k < 8; ++k) {
        const float a = k * kPi / 4;
        p.line(0.65f * std::cos(a), 0.65f * std::sin(a), 0.92f * std::cos(a), 0.92f * std::sin(a));
      }
      break;
    case Icon::Moon:
      // The outline functions work from the centre and radius directly and bypass at(), so mirror
      // has no effect on them.
      p.stroke(moon_outline(p.c.x, p.c.y, p.r), true);
      break;
    case Icon::Gear:
      p.stroke(gear_outline(p.c.x, p.c.y, p.r), true);
      p.circle(0, 0, 0.26f);
      break;
    case Icon::Export:
      tray(p);
      p.line(0, 0.25f, 0, -0.7f);
      p.poly({{-0.38f, -0.3f}, {0, -0.7f}, {0.38f, -0.3f}}, false);
      break;
    case Icon::Import:
      tray(p);
      p.line(0, -0.7f, 0, 0.25f);
      p.poly({{-0.38f, -0.12f}, {0, 0.25f}, {0.38f, -0.12f}}, false);
      break;
    case Icon::Search:
      p.circle(-0.16f, -0.16f, 0.5f);
      // Starts 0.36 right of and below the lens centre, a distance of about 0.51, which just
      // clears the radius of 0.5.
      p.line(-0.16f + 0.36f, -0.16f + 0.36f, -0.16f + 0.75f, -0.16f + 0.75f);
      break;
    case Icon::ChevronDown:
      p.poly({{-0.48f, -0.2f}, {0, 0.3f}, {0.48f, -0.2f}}, false);
      break;
    case Icon::ChevronUp:
      p.poly({{-0.48f, 0.2f}, {0, -0.3f}, {0.48f, 0.2f}}, false);
      break;
    case Icon::ChevronRight:
      p.poly({{-0.2f, -0.48f}, {0.3f, 0}, {-0.2f, 0.48f}}, false);
      break;
    case Icon::ChevronLeft:
      p.poly({{0.2f, -0.48f}, {-0.3f, 0}, {0.2f, 0.48f}}, false);
      break;
    case Icon::ArrowLeft:
      p.line(0.65f, 0, -0.6f, 0);
      p.poly({{-0.15f, -0.42f}, {-0.6f, 0}, {-0.15f, 0.42f}}, false);
      break;
    case Icon::Plus:
      p.line(-0.55f, 0, 0.55f, 0);
      p.line(0, -0.55f, 0, 0.55f);
      break;
    case Icon::Cross:
      p.line(-0.48f, -0.48f, 0.48f, 0.48f);
      p.line(0.48f, -0.48f, -0.48f, 0.48f);
      break;
    case Icon::Check:
      p.poly({{-0.55f, 0.05f}, {-0.12f, 0.48f}, {0.6f, -0.42f}}, false);
      break;
    case Icon::Flag:
      p.line(-0.45f, -0.7f, -0.45f, 0.72f);
      p.poly({{-0.45f, -0.65f}, {0.58f, -0.45f}, {0.58f, 0.12f}, {-0.45f, 0.08f}}, true);
      break;
    case Icon::StarFilled: {
      const std::vector<ImVec2> pts = star_points(p);
      // A star is not convex, so it is filled as ten triangles around the centre; the modulo joins
      // the last corner to the first.
      for (int i = 0; i < 10; ++i)
        p.dl->AddTriangleFilled(p.c, pts[i], pts[(i + 1) % 10], p.colour);
      break;
    }
    case Icon::StarOutline:
      p.stroke(star_points(p), true, 1.0f);
      break;
    case Icon::Folder:
      p.poly({{-0.72f, -0.55f},
              {-0.18f, -0.55f},
              {0, -0.32f},
              {0.72f, -0.32f},
              {0.72f, 0.58f},
              {-0.72f, 0.58f}},
             true);
      break;
    case Icon::Picture: {
      p.rect(-0.76f, -0.64f, 0.76f, 0.64f, 2.0f);
      // From here the picture is laid out in fractions of its frame in pixels. The 1.5 pixel inset
      // keeps the ends of the ridge line off the border.
      const ImVec2 a = p.at(-0.76f, -0.64f), b = p.at(0.76f, 0.64f);
      const float w = b.x - a.x, h = b.y - a.y;
      p.dl->AddCircleFilled(ImVec2(a.x + 0.30f * w, a.y + 0.34f * h), 0.14f * p.r, p.colour);
      const ImVec2 m[] = {ImVec2(a.x + 1.5f, b.y - 1.5f), ImVec2(a.x + 0.45f * w, a.y + 0.50f * h),
                          ImVec2(a.x + 0.65f * w, a.y + 0.68f * h),
                          ImVec2(b.x - 1.5f, a.y + 0.42f * h)};
      if (p.visible()) p.dl->AddPolyline(m, 4, p.colour, 0, p.w);
      break;
    }
    case Icon::Clock:
      p.circle(0, 0, 0.72f);
      p.line(0, 0, 0, -0.42f);
      p.line(0, 0, 0.32f, 0.18f);
      break;
    case Icon::Heart:
      p.poly({{0, 0.65f},
              {-0.68f, -0.05f},
              {-0.55f, -0.55f},
              {-0.15f, -0.58f},
              {0, -0.3f},
              {0.15f, -0.58f},
              {0.55f, -0.55f},
              {0.68f, -0.05f}},
             true);
      break;
    case Icon::Sliders: {
      const float ys[] = {-0.42f, 0, 0.42f}, xs[] = {-0.2f, 0.25f, -0.1f};
      for (int i = 0; i < 3; ++i) {
        p.line(-0.68f, ys[i], 0.68f, ys[i]);
        p.dot(xs[i], ys[i], 0.2f);
      }
      break;
    }
    case Icon::Calendar: {
      // The body sits 0.08 below the centre to make room for the two rings, which rise 0.2 above
      // its top edge at -0.56, up to -0.76.
      const float top = 0.08f - 0.64f, bottom = 0.08f + 0.64f;
      p.rect(-0.72f, top, 0.72f, bottom, 2.0f);
      const float y = top + 0.35f * (bottom - top);
      p.line(-0.72f, y, 0.72f, y);
      p.line(-0.3f, top - 0.2f, -0.3f, top + 0.1f);
      p.line(0.3f, top - 0.2f, 0.3f, top + 0.1f);
      break;
    }
    case Icon::People:
      p.circle(-0.18f, -0.28f, 0.28f);
      p.poly({{-0.68f, 0.62f}, {-0.52f, 0.22f}, {0.18f, 0.22f}, {0.34f, 0.62f}}, false);
      p.circle(0.38f, -0.22f, 0.2f);
      break;
    case Icon::Copy:
      p.rect(-0.22f, -0.22f, 0.68f, 0.68f, 2.0f);
      // The back sheet is an open path that stops at -0.25, just short of the front sheet's edge
      // at -0.22, so no line shows through the front sheet.
      p.poly({{-0.25f, 0.25f}, {-0.65f, 0.25f}, {-0.65f, -0.65f}, {0.25f, -0.65f}, {0.25f, -0.25f}},
             false);
      break;
    case Icon::Clipboard:
      p.rect(-0.66f, 0.08f - 0.72f, 0.66f, 0.08f + 0.72f, 2.0f);
      // The clip is centred on the board's top edge at -0.64 and reaches 0.18 above and below it.
      p.rect(-0.32f, 0.08f - 0.72f - 0.18f, 0.32f, 0.08f - 0.72f + 0.18f, 1.0f);
      break;
    case Icon::Trash:
      p.line(-0.65f, -0.42f, 0.65f, -0.42f);
      p.line(-0.24f, -0.68f, 0.24f, -0.68f);
      p.rect(-0.48f, -0.4f, 0.48f, 0.68f, 1.0f);
      break;
    case Icon::Crop:
      p.poly({{-0.38f, -0.7f}, {-0.38f, 0.38f}, {0.7f, 0.38f}}, false);
      p.poly({{-0.7f, -0.38f}, {0.38f, -0.38f}, {0.38f, 0.7f}}, false);
      break;
    case Icon::Brush:
      p.line(-0.5f, 0.5f, 0.55f, -0.55f);
      p.dot(-0.5f, 0.5f, 0.22f);
      break;
    case Icon::MaskDot:
      p.circle(0, 0, 0.68f);
      p.dot(0, 0, 0.32f);
      break;
    case Icon::Undo:
      undo_drawing(p);
      break;
    case Icon::Redo:
      // Must come before the drawing, since at() reads mirror for each point.
      p.mirror = -1.0f;
      undo_drawing(p);
      break;
    case Icon::Reset:
    case Icon::RotateLeft:
      reset_drawing(p);
      break;
    case Icon::RotateRight:
      p.mirror = -1.0f;
      reset_drawing(p);
      break;
    case Icon::Sparkle:
      p.poly({{0, -0.75f},
              {0.22f, -0.22f},
              {0.75f, 0},
              {0.22f, 0.22f},
              {0, 0.75f},
              {-0.22f, 0.22f},
              {-0.75f, 0},
              {-0.22f, -0.22f}},
             true);
      break;
    case Icon::Eyedropper:
      p.line(-0.58f, 0.58f, 0.45f, -0.45f);
      p.line(0.05f, -0.45f, 0.45f, -0.05f);
      p.dot(0.52f, -0.52f, 0.2f);
      break;
    case Icon::Warning:
      p.poly({{0, -0.68f}, {0.72f, 0.62f}, {-0.72f, 0.62f}}, true);
      p.line(0, -0.18f, 0, 0.24f);
      p.dot(0, 0.44f, 0.12f);
      break;
    case Icon::Sort:
      p.line(-0.35f, -0.6f, -0.35f, 0.6f);
      p.poly({{-0.62f, 0.3f}, {-0.35f, 0.6f}, {-0.08f, 0.3f}}, false);
      p.line(0.1f, -0.42f, 0.65f, -0.42f);
      p.line(0.1f, 0, 0.5f, 0);
      p.line(0.1f, 0.42f, 0.35f, 0.42f);
      break;
    case Icon::More:
      for (float x : {-0.48f, 0.0f, 0.48f}) p.dot(x, 0, 0.17f);
      break;
    case Icon::Info:
      p.circle(0, 0, 0.68f);
      p.line(0, -0.05f, 0, 0.42f);
      p.dot(0, -0.34f, 0.14f);
      break;
    case Icon::Swap:
      p.line(-0.7f, -0.3f, 0.7f, -0.3f);
      p.poly({{0.35f, -0.65f}, {0.7f, -0.3f}, {0.35f, 0.05f}}, false);
      p.line(0.7f, 0.35f, -0.7f, 0.35f);
      p.poly({{-0.35f, 0}, {-0.7f, 0.35f}, {-0.35f, 0.7f}}, false);
      break;
    case Icon::UpDown:
      p.dot(0, 0, 0.2f);
      p.line(0, -0.3f, 0, -0.9f);
      p.poly({{-0.32f, -0.58f}, {0, -0.9f}, {0.32f, -0.58f}}, false);
      p.line(0, 0.3f, 0, 0.9f);
      p.poly({{-0.32f, 0.58f}, {0, 0.9f}, {0.32f, 0.58f}}, false);
      break;
  }
}

}  // namespace

// Strokes grow with the icon only between the two limits: size 12 gives 1.14 and is raised to
// 1.15, 16 gives 1.52, and 20 gives 1.9 and is cut to 1.65.
float stroke_width(float size) { return std::clamp(size * 0.095f, 1.15f, 1.65f); }

void paint_icon(ImDrawList* painter, ImVec2 min, ImVec2 max, Icon icon, ImU32 colour) {
  const float size = std::min(max.x - min.x, max.y - min.y);
  // An empty or inverted box draws nothing, and neither does a value at or beyond the icon count.
  if (size <= 0 || uint8_t(icon) >= kIconCount) return;
  // The shorter side sets the scale: a box of 30 by 20 gets a centred drawing with r = 10.
  Pen p{painter, ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f), size * 0.5f,
        stroke_width(size), colour};
  draw(p, icon);
}

Response icon_button(Icon icon, ImU32 colour, bool selected, ImU32 selected_colour,
                     ImU32 hover_fill, float size) {
  // The button's label is the same for each icon, so the pushed id tells them apart. Two buttons
  // with the same icon in one id scope need another id pushed by the caller.
  ImGui::PushID(int(icon));
  // Read before the button is placed, because InvisibleButton moves the cursor on.
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const float side = size + 6.0f;
  Response r;
  r.clicked = ImGui::InvisibleButton("icon", ImVec2(side, side));
  r.hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 b(a.x + side, a.y + side);
  ImU32 ink = colour;
  if (selected) {
    // Keeps the selected colour's red, green and blue but replaces its alpha with 36 of 255, a
    // faint tint behind the full-strength ink. Selection takes precedence over the hover fill.
    dl->AddRectFilled(a, b, (selected_colour & ~IM_COL32_A_MASK) | (36u << IM_COL32_A_SHIFT), 4.0f);
    ink = selected_colour;
  } else if (r.hovered) {
    dl->AddRectFilled(a, b, hover_fill, 4.0f);
  }
  // The inset of 3 on each side takes back the 6 added to the click area, so the icon is drawn at
  // the requested size.
  paint_icon(dl, ImVec2(a.x + 3, a.y + 3), ImVec2(b.x - 3, b.y - 3), icon, ink);
  return r;
}

// Each of the eight teeth adds four points: root at -15 degrees, tip at -9 and 9, root at 15. The
// straight line from one tooth's last point to the next one's first forms the valley, and the
// caller's closed stroke joins the last of the 32 points to the first.
std::vector<ImVec2> gear_outline(float cx, float cy, float r) {
  std::vector<ImVec2> pts;
  for (int k = 0; k < 8; ++k) {
    const float a = k * 45.0f;
    const float angles[] = {a - 15, a - 9, a + 9, a + 15};
    const float radii[] = {0.62f, 0.88f, 0.88f, 0.62f};
    for (int i = 0; i < 4; ++i) {
      const float t = angles[i] * kPi / 180.0f;
      pts.emplace_back(cx + radii[i] * r * std::cos(t), cy + radii[i] * r * std::sin(t));
    }
  }
  return pts;
}

std::vector<ImVec2> moon_outline(float cx, float cy, float r) {
  const float u = r / 12.0f;
  std::vector<ImVec2> pts;
  // The outer arc, of radius 9 in units of r / 12, runs from the right through the bottom and left
  // to the top, 0 to 270 degrees.
  for (int i = 0; i <= 18; ++i) {
    const float t = i * 15.0f * kPi / 180.0f;
    pts.emplace_back(cx + 9 * u * std::cos(t), cy + 9 * u * std::sin(t));
  }
  // This radius makes the inner circle, centred at (4.5, -4.5), pass through both ends of the
  // outer arc, (9, 0) and (0, -9).
  const float rr = 4.5f * std::sqrt(2.0f) * u;
  for (int i = 0; i <= 10; ++i) {
    // Runs backwards from 210 to 60 degrees, so the outline continues from the top end and returns
    // to the right one. The ends lie at 225 and 45 degrees on this circle; stopping 15 degrees
    // short of each leaves straight joins there.
    const float t = (210.0f - i * 15.0f) * kPi / 180.0f;
    pts.emplace_back(cx + 4.5f * u + rr * std::cos(t), cy - 4.5f * u + rr * std::sin(t));
  }
  return pts;
}

}  // namespace quenlory::icons
