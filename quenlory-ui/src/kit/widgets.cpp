// The shared widgets, painted by hand with the toolkit's painter and sensing
// the pointer through invisible items.
#include "ui/kit/widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/kit/theme.h"

namespace quenlory::widgets {
namespace {

using theme::col;
using theme::Family;

// Immediate-mode controls painted straight into the current window's draw list. A typical widget
// measures its text, reserves a rectangle with sense, then paints over the corners it got back and
// picks colours from the hover result, so sensing has to precede painting. pill_button goes
// through ImGui's own button instead. No state is kept here between frames: values live with the
// caller and come back through references, a Response or an optional. The functions that take a
// draw list only paint and reserve no layout space.
ImDrawList* painter() { return ImGui::GetWindowDrawList(); }

// An invisible item of the given size at the cursor; its id comes from `id`.
Response sense(std::string_view id, ImVec2 size, ImVec2& min, ImVec2& max) {
  min = ImGui::GetCursorScreenPos();
  max = ImVec2(min.x + size.x, min.y + size.y);
  // The button below has one fixed name, so the pushed id is what tells widgets apart. Two widgets
  // with equal text in one ID scope would clash unless the caller pushes something of its own, as
  // star_rating does.
  ImGui::PushID(id.data(), id.data() + id.size());
  Response r;
  // ImGui asserts on an invisible button of zero width or height, hence the floor of one pixel.
  // min and max keep the size as asked.
  r.clicked = ImGui::InvisibleButton("##w", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
  r.hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  return r;
}

float centred_y(ImVec2 min, ImVec2 max, float text_height) {
  return min.y + (max.y - min.y - text_height) * 0.5f;
}

std::string number(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

}  // namespace

// Styles a regular ImGui button by pushing a font, three colours and two style variables around
// it; the pops must match these counts or the styling leaks into later widgets. Hover and press
// fills are not pushed and come from the current style.
Response pill_button(std::string_view text, bool selected, const Palette& p) {
  ImGui::PushFont(theme::font(Family::Proportional, theme::kSmall));
  ImGui::PushStyleColor(ImGuiCol_Button, theme::col4(selected ? p.accent_tint : p.bg_control));
  ImGui::PushStyleColor(ImGuiCol_Border,
                        theme::col4(selected ? p.accent_tint_strong : p.line_control));
  ImGui::PushStyleColor(ImGuiCol_Text, theme::col4(selected ? p.accent : p.text_dim));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  const std::string label(text);
  const float h = std::max(22.0f, ImGui::GetFontSize() + 8.0f);
  Response r;
  // Zero width lets ImGui size the button from the label and the frame padding, which pill_width
  // in the compare view reproduces. The label is also the id.
  r.clicked = ImGui::Button(label.c_str(), ImVec2(0, h));
  r.hovered = ImGui::IsItemHovered();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(3);
  ImGui::PopFont();
  return r;
}

// With an icon the 29 extra pixels are 7 margin, 11 icon, 4 gap and 7 margin, without one just the
// two margins; a dropdown adds 13 for the chevron. Text 40 wide with both gives 82: it runs from
// 22 to 62 and the chevron starts at 67.5.
Response icon_pill_button(uint8_t icon, std::string_view text, bool dropdown, bool selected,
                          const Palette& p) {
  const bool has_icon = icon != icons::kNoIcon;
  const ImVec2 ts = theme::text_size(Family::Proportional, theme::kSmall, text);
  const float w = ts.x + (has_icon ? 29.0f : 14.0f) + (dropdown ? 13.0f : 0.0f);
  ImVec2 a, b;
  Response r = sense(text, ImVec2(w, 22.0f), a, b);
  ImDrawList* dl = painter();
  const Rgba fill = selected ? p.accent_tint : (r.hovered ? p.bg_hover : p.bg_control);
  dl->AddRectFilled(a, b, col(fill), 4.0f);
  dl->AddRect(a, b, col(selected ? p.accent_tint_strong : p.line_control), 4.0f, 0, 1.0f);
  const ImU32 fg = col(selected ? p.accent : p.text_dim);
  const float cy = (a.y + b.y) * 0.5f;
  if (has_icon)
    icons::paint_icon(dl, ImVec2(a.x + 7, cy - 5.5f), ImVec2(a.x + 18, cy + 5.5f),
                      icons::Icon(icon), fg);
  theme::paint_text(dl, ImVec2(a.x + (has_icon ? 22.0f : 7.0f), centred_y(a, b, ts.y)),
                    Family::Proportional, theme::kSmall, fg, text);
  if (dropdown)
    icons::paint_icon(dl, ImVec2(b.x - 14.5f, cy - 4.5f), ImVec2(b.x - 5.5f, cy + 4.5f),
                      icons::Icon::ChevronDown, col(p.text_faint));
  return r;
}

Response primary_icon_button(uint8_t icon, std::string_view text, const Palette& p) {
  const bool has_icon = icon != icons::kNoIcon;
  const ImVec2 ts = theme::text_size(Family::Semibold, 12.0f, text);
  ImVec2 a, b;
  Response r = sense(text, ImVec2(ts.x + (has_icon ? 37.0f : 20.0f), 26.0f), a, b);
  ImDrawList* dl = painter();
  dl->AddRectFilled(a, b, col(r.hovered ? p.accent_hover : p.accent), 4.0f);
  const ImU32 fg = col(p.on_accent);
  const float cy = (a.y + b.y) * 0.5f;
  if (has_icon)
    icons::paint_icon(dl, ImVec2(a.x + 10, cy - 6), ImVec2(a.x + 22, cy + 6), icons::Icon(icon),
                      fg);
  theme::paint_text(dl, ImVec2(a.x + (has_icon ? 27.0f : 10.0f), centred_y(a, b, ts.y)),
                    Family::Semibold, 12.0f, fg, text);
  return r;
}

bool action_card(bool emphasised, std::string_view title, std::string_view subtitle,
                 icons::Icon icon, const Palette& p, float width) {
  ImVec2 a, b;
  Response r = sense(title, ImVec2(width, 64.0f), a, b);
  ImDrawList* dl = painter();
  dl->AddRectFilled(a, b, col(r.hovered ? p.bg_hover : p.bg_control), 6.0f);
  dl->AddRect(a, b, col(emphasised ? p.accent_tint_strong : p.line_control), 6.0f, 0, 1.0f);
  const ImVec2 t0(a.x + 12, a.y + 12), t1(a.x + 42, a.y + 42);
  dl->AddRectFilled(t0, t1, col(emphasised ? p.accent_tint : p.bg_panel), 6.0f);
  icons::paint_icon(dl, ImVec2(t0.x + 6, t0.y + 6), ImVec2(t1.x - 6, t1.y - 6), icon,
                    col(emphasised ? p.accent : p.text_dim));
  theme::paint_text(dl, ImVec2(a.x + 54, a.y + 14), Family::Semibold, theme::kTab, col(p.text),
                    title);
  theme::paint_text(dl, ImVec2(a.x + 54, a.y + 32), Family::Proportional, theme::kSmall,
                    col(p.text_faint), subtitle, std::max(width - 64.0f, 1.0f));
  return r.clicked;
}

Response teal_switch(bool& value, const Palette& p) {
  ImVec2 a, b;
  Response r = sense("switch", ImVec2(26, 14), a, b);
  // Flipping before painting makes the track and knob show the new state in the frame of the
  // click.
  if (r.clicked) {
    value = !value;
    r.changed = true;
  }
  ImDrawList* dl = painter();
  dl->AddRectFilled(a, b, col(value ? p.accent : p.bg_switch_off), 7.0f);
  dl->AddRect(a, b, col(value ? p.accent : p.line_strong), 7.0f, 0, 1.0f);
  const float cy = (a.y + b.y) * 0.5f;
  dl->AddCircleFilled(ImVec2(value ? b.x - 7 : a.x + 7, cy), 4.8f,
                      col(value ? p.on_accent : p.text));
  return r;
}

// Leaves the rating to the caller: the result is empty without a click, otherwise the new rating.
// Clicking the star that equals the current rating asks for 0, so with a rating of 3 the third
// star clears it and the fifth gives 5.
std::optional<int> star_rating(int rating, const Palette& p) {
  std::optional<int> out;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 2));
  for (int i = 1; i <= 5; ++i) {
    ImGui::PushID(i);
    if (i > 1) ImGui::SameLine();
    ImVec2 a, b;
    Response r = sense("star", ImVec2(13, 13), a, b);
    const bool filled = i <= rating;
    const ImU32 c = col(filled ? p.text : (r.hovered ? p.text_dim : p.mark_off));
    icons::paint_icon(painter(), ImVec2(a.x + 1, a.y + 1), ImVec2(b.x - 1, b.y - 1),
                      filled ? icons::Icon::StarFilled : icons::Icon::StarOutline, c);
    if (r.clicked) out = (i == rating) ? 0 : i;
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
  return out;
}

// Right-aligned: right_x is the right edge of the fifth star and the others step left by size + 2.
// At size 10 the first star ends 48 left of right_x.
void paint_star_row(ImDrawList* dl, int rating, ImU32 filled, ImU32 empty, float right_x,
                    float centre_y, float size) {
  for (int i = 1; i <= 5; ++i) {
    const float right = right_x - (5 - i) * (size + 2);
    const ImVec2 a(right - size, centre_y - size * 0.5f), b(right, centre_y + size * 0.5f);
    icons::paint_icon(dl, a, b, i <= rating ? icons::Icon::StarFilled : icons::Icon::StarOutline,
                      i <= rating ? filled : empty);
  }
}

std::optional<double> slider_value_at(float x, float x0, float x1, double min, double max,
                                      double step) {
  // Up to 6 pixels beyond either end still count and clamp to that end; farther out there is no
  // value and the slider keeps what it has.
  if (x < x0 - 6 || x > x1 + 6) return std::nullopt;
  const double t = std::clamp(double(x - x0) / std::max(double(x1 - x0), 1.0), 0.0, 1.0);
  double v = min + t * (max - min);
  // Snaps to multiples of step counted from zero, not from min. Rounding can go past an end, so
  // the clamp comes after. On -100 to 100 with step 1, a pointer at 75.3% of the track gives 50.6
  // and then 51.
  if (step > 0) v = step * std::round(v / step);
  return std::clamp(v, min, max);
}

std::string slider_value_text(double v, const std::optional<std::string>& unit, uint8_t track,
                              double step, double reference_kelvin) {
  if (track == kTemperatureRef) {
    // Works in mireds, a million divided by kelvin, with a cubic term that makes large offsets
    // count for more. With a 5000 K reference, v = 50 gives 200 - (50 + 47.5) = 102.5 mired, shown
    // as 9760 K. The reference must not be zero.
    double mired = 1000000.0 / reference_kelvin - (v + 0.00038 * v * v * v);
    mired = std::max(mired, 20.0);
    const double k = std::clamp(1000000.0 / mired, 2000.0, 50000.0);
    return number("%.0f K", std::round(k / 10.0) * 10.0);
  }
  const bool ev = unit && *unit == "EV";
  std::string n;
  if (step < 0.05) {
    n = number("%+.2f", v);
  } else if (step < 0.5) {
    n = number("%.1f", v);
  } else if (ev && v > 0) {
    n = "+" + number("%.0f", std::round(v));
  } else {
    const double r = std::round(v);
    n = number((r >= 1 && !unit) ? "%+.0f" : "%.0f", r);
    // A small negative such as -0.3 rounds to negative zero, which printf writes with its sign.
    if (n == "-0") n = "0";
  }
  if (!unit) return n;
  if (ev) return n + " EV";
  return n + *unit;
}

// Handles the pointer first and paints afterwards, so knob, fill and text show the value as
// updated in this frame. The value is changed in place and reported through changed; clicked is
// not set.
Response darkroom_slider(std::string_view label, double& value, std::optional<std::string> unit,
                         uint8_t track, const Palette& p, double min, double max, double def,
                         double step, double reference_kelvin) {
  const float w = std::max(ImGui::GetContentRegionAvail().x, 180.0f);
  ImVec2 a, b;
  const std::string id(label);
  a = ImGui::GetCursorScreenPos();
  b = ImVec2(a.x + w, a.y + 24);
  ImGui::PushID(id.c_str());
  ImGui::InvisibleButton("##slider", ImVec2(w, 24));
  ImGui::PopID();
  Response r;
  r.hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  const bool dragged = active && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f);
  const ImVec2 ls = theme::text_size(Family::Proportional, 11.5f, label);
  // The label gets at least 96 pixels, which lines up the tracks of sliders with short labels, but
  // no more than half the row. At the minimum width of 180 the track runs from 90 to 126.
  const float x0 = a.x + std::min(std::max(ls.x + 8.0f, 96.0f), w * 0.5f);
  const float x1 = b.x - 54.0f;
  const float y = (a.y + b.y) * 0.5f;

  if (r.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    value = def;
    r.changed = true;
  } else if (active || ImGui::IsItemClicked()) {
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    if (ImGui::IsMousePosValid(&mouse)) {
      // Holding the pointer still yields the same value again; the tolerance keeps that from being
      // reported as a change every frame.
      if (auto v = slider_value_at(mouse.x, x0, x1, min, max, step);
          v && std::fabs(*v - value) > 1e-6) {
        value = *v;
        r.changed = true;
      }
    }
  }
  const bool changed = std::fabs(value - def) > 0.0001;
  ImDrawList* dl = painter();
  theme::paint_text(dl, ImVec2(a.x, y - ls.y * 0.5f), Family::Proportional, 11.5f,
                    col(changed ? p.text : p.text_dim), label);
  const double range = std::max(max - min, 1e-6);
  const float kx = x0 + (x1 - x0) * float(std::clamp((value - min) / range, 0.0, 1.0));
  if (track == kNeutral) {
    dl->AddRectFilled(ImVec2(x0, y - 1.5f), ImVec2(x1, y + 1.5f), col(p.slider_track), 2.0f);
    float from = x0;
    // A range that spans zero is filled from the default, others from the left end. On -100 to 100
    // with default 0, a value of 40 fills from 50% to 70% of the track.
    if (min < 0 && 0 < max) {
      from = x0 + (x1 - x0) * float(std::clamp((def - min) / range, 0.0, 1.0));
      dl->AddLine(ImVec2(from, y - 3.5f), ImVec2(from, y + 3.5f), col(p.slider_tick), 1.0f);
    }
    dl->AddRectFilled(ImVec2(std::min(from, kx), y - 1.5f), ImVec2(std::max(from, kx), y + 1.5f),
                      col(changed ? p.accent : p.slider_fill_idle), 1.0f);
  } else {
    const bool tint = track == kTint;
    const float c0[3] = {tint ? 82.f : 76.f, tint ? 184.f : 134.f, tint ? 114.f : 214.f};
    const float c1[3] = {tint ? 204.f : 220.f, tint ? 86.f : 182.f, tint ? 166.f : 74.f};
    for (int i = 0; i < 12; ++i) {
      // Dividing by 11 lets the last of the twelve strips reach the end colour exactly; the half
      // pixel added to their width covers the seams.
      const float t = i / 11.0f;
      uint8_t rgb[3];
      for (int k = 0; k < 3; ++k)
        rgb[k] = uint8_t(std::min(255.0f, std::trunc(c0[k] + (c1[k] - c0[k]) * t)));
      dl->AddRectFilled(ImVec2(x0 + i * (x1 - x0) / 12, y - 1.5f),
                        ImVec2(x0 + (i + 1) * (x1 - x0) / 12 + 0.5f, y + 1.5f),
                        IM_COL32(rgb[0], rgb[1], rgb[2], 255));
    }
  }
  const float kr = (r.hovered || dragged) ? 5.2f : 4.2f;
  dl->AddCircleFilled(ImVec2(kx, y), kr, col(p.knob));
  dl->AddCircle(ImVec2(kx, y), kr, col(dragged ? p.accent : p.knob_ring), 0, 1.2f);
  const std::string vt = slider_value_text(value, unit, track, step, reference_kelvin);
  const ImVec2 vs = theme::text_size(Family::Proportional, theme::kSmall, vt);
  theme::paint_text(dl, ImVec2(b.x - vs.x, y - vs.y * 0.5f), Family::Proportional, theme::kSmall,
                    col(changed ? p.text : p.text_faint), vt);
  return r;
}

// Averages neighbouring bins into 128 columns. Bins are taken as fractions of the full height:
// more than 1 is cut off at the top, and columns at or below 0.004 are skipped.
void paint_histogram_channel(ImDrawList* dl, ImVec2 min, ImVec2 max,
                             const std::array<float, 256>& bins, ImU32 colour) {
  const float w = std::max((max.x - min.x) / 128.0f, 1.0f);
  const float h = max.y - min.y;
  for (int j = 0; j < 128; ++j) {
    const float v = (bins[2 * j] + bins[2 * j + 1]) * 0.5f;
    if (v <= 0.004f) continue;
    dl->AddRectFilled(ImVec2(min.x + w * j, max.y - h * std::min(v, 1.0f)),
                      ImVec2(min.x + w * j + w + 0.4f, max.y), colour);
  }
}

void histogram_widget(const Histogram& h, bool& show_clipping, const Palette& p) {
  ImVec2 a, b;
  const Response r = sense("histogram", ImVec2(ImGui::GetContentRegionAvail().x, 92), a, b);
  if (r.clicked) show_clipping = !show_clipping;
  ImDrawList* dl = painter();
  dl->AddRectFilled(a, b, col(p.bg_deep), 3.0f);
  dl->AddRect(a, b, col(p.line), 3.0f, 0, 1.0f);
  for (float f : {0.25f, 0.5f, 0.75f}) {
    const float x = a.x + (b.x - a.x) * f;
    dl->AddLine(ImVec2(x, a.y + 1), ImVec2(x, b.y - 1), col(p.hist_grid), 1.0f);
  }
  const ImVec2 i0(a.x + 2, a.y + 4), i1(b.x - 2, b.y - 4);
  paint_histogram_channel(dl, i0, i1, h.r, col(p.hist_red));
  paint_histogram_channel(dl, i0, i1, h.g, col(p.hist_green));
  paint_histogram_channel(dl, i0, i1, h.b, col(p.hist_blue));
  paint_histogram_channel(dl, i0, i1, h.l, col(p.hist_luma));
  const auto mark = [&](float x, float y, Rgba c) {
    dl->AddTriangleFilled(ImVec2(x, y - 4), ImVec2(x - 4, y + 3.2f), ImVec2(x + 4, y + 3.2f),
                          col(c));
  };
  mark(a.x + 9, a.y + 9, h.black_clipped ? p.blue : p.mark_off);
  mark(b.x - 9, a.y + 9, h.white_clipped ? p.red : p.mark_off);
}

void paint_crescent_logo(ImU32 colour, ImU32 background, float size) {
  const ImVec2 a = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  const ImVec2 c(a.x + size * 0.5f, a.y + size * 0.5f);
  const float r = 0.44f * size;
  ImDrawList* dl = painter();
  // The crescent is what the second disc leaves uncovered, so background must equal the colour
  // behind the logo. At size 100 the disc has radius 44 and the cover 35.2, moved 15.84 right and
  // 6.16 up.
  dl->AddCircleFilled(c, r, colour);
  dl->AddCircleFilled(ImVec2(c.x + 0.36f * r, c.y - 0.14f * r), 0.8f * r, background);
}

void empty_notice(std::string_view title, std::string_view subtitle, const Palette& p) {
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 ts = theme::text_size(Family::Semibold, 14.0f, title);
  const ImVec2 ss = theme::text_size(Family::Proportional, 12.0f, subtitle);
  // Icon, gap, title, gap, subtitle. With text heights 14 and 12 this is 70, so 270 of free height
  // puts the icon 100 down; with too little room it starts at the top.
  const float h = 32 + 8 + ts.y + 4 + ss.y;
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float top = o.y + std::max((avail.y - h) * 0.5f, 0.0f);
  const float cx = o.x + avail.x * 0.5f;
  ImDrawList* dl = painter();
  icons::paint_icon(dl, ImVec2(cx - 16, top), ImVec2(cx + 16, top + 32), icons::Icon::Copy,
                    col(p.accent));
  theme::paint_text(dl, ImVec2(cx - ts.x * 0.5f, top + 40), Family::Semibold, 14.0f, col(p.text),
                    title);
  theme::paint_text(dl, ImVec2(cx - ss.x * 0.5f, top + 44 + ts.y), Family::Proportional, 12.0f,
                    col(p.text_dim), subtitle);
  // Painting does not move the cursor, so the whole remaining area is claimed here.
  ImGui::Dummy(avail);
}

}  // namespace quenlory::widgets
