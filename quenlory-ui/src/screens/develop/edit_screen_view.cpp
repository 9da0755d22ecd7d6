// The develop screen's frame: the 248-point left column with its tabs and
// edits list, the centre with tool bar, canvas and film strip, and the
// 304-point right column with histogram, readout and tools.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "ui/app/app.h"
#include "ui/dialogs/sync/photo_menu.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/develop/canvas_math.h"
#include "ui/screens/develop/develop_actions.h"
#include "ui/screens/develop/develop_view.h"
#include "ui/screens/develop/edit_screen.h"
#include "ui/screens/develop/history_panel.h"
#include "ui/screens/develop/layer_place.h"
#include "ui/screens/develop/video_ui.h"
#include "ui/screens/masks/canvas_tools.h"

namespace quenlory::edit {
namespace {

using theme::col;
using theme::Family;

// Draws the whole develop screen anew in each ImGui frame and turns clicks and drags into app
// state or calls to the develop actions. show_edit places the two fixed side columns and gives the
// centre what is left, at least one point. The order of drawing matters: the canvas stores the
// colour under the pointer before the right column prints it, while the toolbar comes before the
// canvas and so shows the fit percentage of the previous frame. Panels that show edits run inside
// with_layer_edits, so they follow the scoped layer.
constexpr float kLeft = 248, kRight = 304;

// A child region filled and bordered in palette colours.
bool begin_panel(const char* id, ImVec2 size, Rgba fill, Rgba border, ImVec2 margin) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, theme::col4(fill));
  ImGui::PushStyleColor(ImGuiCol_Border, theme::col4(border));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, margin);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0f);
  // The caller must call EndChild whether this is true or false; ImGui requires it for every
  // BeginChild.
  const bool open =
      ImGui::BeginChild(id, size, true,
                        ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                            ImGuiWindowFlags_NoScrollWithMouse);
  // The child took its colours and padding when it began. Popping them here keeps them from
  // leaking into nested children, and the counts must match the pushes above.
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  return open;
}

// A row of equal tab buttons; true when tab `i` was clicked.
std::optional<int> tab_row(std::initializer_list<const char*> tabs, int selected, float text,
                           const Palette& p) {
  const int n = int(tabs.size());
  // Shares the width left after the 4-point gaps. With 228 points and three tabs each gets (228 -
  // 8 - 0.01) / 3, about 73.33; the 0.01 keeps the row just under the full width.
  const float w = (ImGui::GetContentRegionAvail().x - 4.0f * float(n - 1) - 0.01f) / float(n);
  std::optional<int> out;
  int i = 0;
  for (const char* t : tabs) {
    if (i) ImGui::SameLine(0, 4);
    // Each button is called "tab", so the label on the ID stack is what keeps them apart.
    ImGui::PushID(t);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("tab", ImVec2(w, 24))) out = i;
    // Uses the selection passed in, so a clicked tab lights up on the next frame, once the caller
    // has stored it.
    const bool on = i == selected;
    ImDrawList* d = ImGui::GetWindowDrawList();
    d->AddRectFilled(a, ImVec2(a.x + w, a.y + 24), col(on ? p.bg_raised : p.bg_control), 4);
    d->AddRect(a, ImVec2(a.x + w, a.y + 24), col(on ? p.line_strong : p.line_control), 4);
    const ImVec2 ts = theme::text_size(Family::Proportional, text, t);
    theme::paint_text(d, ImVec2(a.x + (w - ts.x) / 2, a.y + (24 - ts.y) / 2), Family::Proportional,
                      text, col(on ? p.text : p.text_dim), t);
    ImGui::PopID();
    ++i;
  }
  return out;
}

// The caller gives the width, which lets it place a badge against a right edge; the text is
// centred in that width and a height of 18.
void badge(ImDrawList* d, ImVec2 at, const char* text, float w) {
  d->AddRectFilled(at, ImVec2(at.x + w, at.y + 18), IM_COL32(13, 13, 13, 200), 3);
  const ImVec2 ts = theme::text_size(Family::Proportional, 10.5f, text);
  theme::paint_text(d, ImVec2(at.x + (w - ts.x) / 2, at.y + (18 - ts.y) / 2), Family::Proportional,
                    10.5f, IM_COL32(0xEE, 0xEE, 0xEE, 255), text);
}

Response tool_icon(icons::Icon icon, bool selected, const char* tip, const Palette& p) {
  Response r = icons::icon_button(icon, col(p.icon), selected, col(p.accent), col(p.bg_hover), 13);
  // Passed through "%s" so that a percent sign in the tip is not read as a format.
  if (r.hovered) ImGui::SetTooltip("%s", theme::shortcut_text(tip).c_str());
  return r;
}

// Placing the scoped picture layer: outline, corners and knob, and the drag.
void handle_layer_place(QuenloryApp& app, const Box& pic, bool activated, bool active,
                        bool deactivated, const Palette& p) {
  if (!app.develop.placing_layer || !app.develop.tools_layer) return;
  Layer* layer = nullptr;
  for (Layer& l : app.recipe.layers)
    if (l.id == *app.develop.tools_layer && l.kind == LayerKind::Image && l.enabled) layer = &l;
  if (!layer || !layer->asset) return;
  auto tex = app.aux_state.pictures.find(*layer->asset);
  if (tex == app.aux_state.pictures.end()) return;
  const layer_place::PhotoRect r{pic.x, pic.y, pic.w, pic.h};
  const uint32_t tw = tex->second.width, th = tex->second.height;
  const ImVec2 m = ImGui::GetIO().MousePos, delta = ImGui::GetIO().MouseDelta;
  // The handle is picked once, on the press, and kept for the whole drag even if the pointer slips
  // off it.
  if (activated) app.develop.layer_grab = layer_place::grab_at(*layer, r, tw, th, m.x, m.y);
  if (active && app.develop.layer_grab >= 0 && (delta.x != 0 || delta.y != 0)) {
    // Passes the pointer's last position, found by taking off this frame's movement, and its
    // present one. At 210 with a movement of 10 the step runs from 200 to 210.
    layer_place::apply_drag(*layer, app.develop.layer_grab, r, m.x - delta.x, m.y - delta.y, m.x,
                            m.y);
    app.rerender = true;
  }
  // The change is reported on release, not for each step, so one drag makes one change.
  if (deactivated) edit_panels::place_done(app);
  // Computed after the drag step, so the handles keep up with the pointer in the same frame.
  auto o = layer_place::outline(*layer, r, tw, th);
  ImDrawList* d = ImGui::GetWindowDrawList();
  // Leaves 35 points around the picture so that handles on or past its edge stay visible. The
  // final argument also keeps them within the canvas.
  d->PushClipRect(ImVec2(pic.x - 35, pic.y - 35), ImVec2(pic.x + pic.w + 35, pic.y + pic.h + 35),
                  true);
  ImVec2 c[4];
  for (int i = 0; i < 4; ++i) c[i] = ImVec2(o.corners[size_t(i)][0], o.corners[size_t(i)][1]);
  d->AddPolyline(c, 4, col(p.accent), ImDrawFlags_Closed, 1.5f);
  // Corners 0 and 1 form the layer's top edge, and the line to the knob starts at its middle:
  // (100, 50) and (300, 50) give (200, 50).
  const ImVec2 top((c[0].x + c[1].x) / 2, (c[0].y + c[1].y) / 2), knob(o.knob[0], o.knob[1]);
  d->AddLine(top, knob, col(p.accent), 1.5f);
  d->AddCircleFilled(knob, 5, IM_COL32_WHITE);
  d->AddCircle(knob, 5, col(p.accent), 0, 1.5f);
  for (const ImVec2& q : c) {
    d->AddRectFilled(ImVec2(q.x - 4, q.y - 4), ImVec2(q.x + 4, q.y + 4), IM_COL32_WHITE, 1);
    d->AddRect(ImVec2(q.x - 4, q.y - 4), ImVec2(q.x + 4, q.y + 4), col(p.accent), 1, 0, 1.5f);
  }
  const char* hint = "Drag to move \xC2\xB7 corners resize \xC2\xB7 knob turns";
  const ImVec2 ts = theme::text_size(Family::Proportional, 11.5f, hint);
  // The box is 7 points wider than the text on either side. Text 200 wide over a picture at 0 with
  // width 600 puts the box at 193 and the text at 200.
  const ImVec2 h0(pic.x + (pic.w - ts.x) / 2 - 7, pic.y + 14 - 3);
  d->AddRectFilled(h0, ImVec2(h0.x + ts.x + 14, h0.y + ts.y + 6), IM_COL32(0, 0, 0, 160), 4);
  theme::paint_text(d, ImVec2(h0.x + 7, h0.y + 3), Family::Proportional, 11.5f, IM_COL32_WHITE,
                    hint);
  d->PopClipRect();
}

}  // namespace

void toolbar(QuenloryApp& app, const Palette& p) {
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 3);
  const char* views[] = {"Edit", "Split", "Side"};
  // The button's position is the view mode itself: 0 is Edit, 1 Split and 2 Side, the values that
  // canvas tests.
  for (uint8_t i = 0; i < 3; ++i) {
    if (widgets::pill_button(views[i], app.view_mode == i, p).clicked) set_view_mode(app, i);
    ImGui::SameLine(0, 4);
  }
  // Lit for the toggle as well as for the held key, but a click changes only the toggle.
  Response before = widgets::pill_button("Before", app.show_original || app.before_held, p);
  if (before.hovered) ImGui::SetTooltip("Show original (hold \\)");
  if (before.clicked) toggle_before(app);
  ImGui::SameLine(0, 6);
  if (tool_icon(icons::Icon::Crop, app.crop_mode, "Crop & Straighten (C)", p).clicked)
    crop_panel::toggle_crop(app);
  ImGui::SameLine(0, 0);
  if (tool_icon(icons::Icon::Brush, app.brush_mode, "Brush Mask (B)", p).clicked) {
    // Either way the stroke target is dropped, so a later stroke does not continue on an old one.
    // An open crop is left with its changes kept.
    app.brush_mode = !app.brush_mode;
    app.develop.masks.stroke_target.reset();
    if (app.crop_mode) crop_panel::leave_crop(app, true);
  }
  ImGui::SameLine(0, 0);
  if (tool_icon(icons::Icon::MaskDot, app.mask_overlay, "Show Mask Overlay (O)", p).clicked) {
    app.mask_overlay = !app.mask_overlay;
    app.rerender = true;
  }
  ImGui::SameLine(0, 4);
  if (tool_icon(icons::Icon::Undo, false, "Undo (Cmd+Z)", p).clicked) app.undo();
  ImGui::SameLine(0, 0);
  if (tool_icon(icons::Icon::Redo, false, "Redo (Cmd+Shift+Z)", p).clicked) app.redo();
  ImGui::SameLine(0, 4);
  // Copying needs an open photo; without one the click does nothing.
  if (tool_icon(icons::Icon::Copy, false, "Copy Edits (Cmd+C)", p).clicked && app.active_photo)
    app.run_photo_action(photo_action::CopyEdits{*app.active_photo});
  ImGui::SameLine(0, 0);
  if (tool_icon(icons::Icon::Clipboard, false, "Paste Edits (Cmd+V)", p).clicked)
    app.paste_edits_to(app.selection());
  ImGui::SameLine(0, 0);
  zoom_bar(app, p);
}

// Sits at the toolbar's right end, so its width is added up before anything is drawn.
void zoom_bar(QuenloryApp& app, const Palette& p) {
  char ms[32] = "";
  if (app.preview.render_ms > 0) std::snprintf(ms, sizeof ms, "%.1f ms", app.preview.render_ms);
  const std::string fit = fit_label(app.fit_to_window, app.develop.fit_percent);
  // These numbers must follow the widgets below: gaps of 8, 6 and 4, 19 for the clipping icon, and
  // 18 on top of the text for each pill. Change one there and the row no longer ends at the
  // margin.
  const float w = theme::text_size(Family::Proportional, 10.5f, ms).x + 8 + 19 + 6 +
                  theme::text_size(Family::Proportional, theme::kSmall, fit).x + 18 + 4 +
                  theme::text_size(Family::Proportional, theme::kSmall, "100 %").x + 18;
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowWidth() - 10;
  const float y = ImGui::GetCursorScreenPos().y;
  ImGui::SetCursorScreenPos(ImVec2(right - w, y + 4));
  if (ms[0]) {
    theme::label(Family::Proportional, 10.5f, col(p.text_faint), ms);
    ImGui::SameLine(0, 8);
  }
  // The render time sits 4 points lower than the buttons, and SameLine keeps that height, so the
  // row's own y is restored.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, y));
  Response clip = icons::icon_button(icons::Icon::Warning, col(p.icon), app.show_clipping,
                                     col(p.red), col(p.bg_hover), 13);
  if (clip.hovered) ImGui::SetTooltip("Highlight/Shadow Clipping (J)");
  if (clip.clicked) {
    app.show_clipping = !app.show_clipping;
    app.rerender = true;
  }
  ImGui::SameLine(0, 6);
  if (widgets::pill_button(fit, app.fit_to_window, p).clicked) edit::fit(app);
  ImGui::SameLine(0, 4);
  if (widgets::pill_button("100 %", hundred_selected(app.fit_to_window, app.zoom), p).clicked)
    app.zoom_to_100();
}

void canvas(QuenloryApp& app, const Palette& p) {
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const ImVec2 size = ImGui::GetContentRegionAvail();
  const Box box{o.x, o.y, size.x, size.y};
  // ImGui does not accept an item of zero size, hence the minimum of 1. This one button takes the
  // pointer for the entire canvas.
  ImGui::InvisibleButton("canvas", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
  // A threshold of 0 makes a drag count from the first movement. This and the states below
  // describe the last item, so they are read before any other is submitted.
  const bool dragging = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0);
  const bool hovered = ImGui::IsItemHovered();
  const bool activated = ImGui::IsItemActivated(), active = ImGui::IsItemActive(),
             deactivated = ImGui::IsItemDeactivated();
  ImDrawList* d = ImGui::GetWindowDrawList();
  const Photo* rec = app.active_record();
  // Cleared each frame, so the readout falls back to the photo's data as soon as the pointer
  // leaves the canvas.
  app.develop.probe.reset();
  if (!app.preview.main || !app.preview.main_id) {
    const char* text = "Developing RAW on GPU\xE2\x80\xA6";
    if (!app.active_photo) text = "No photo open";
    const ImVec2 ts = theme::text_size(Family::Proportional, 13, text);
    theme::paint_text(d, ImVec2(o.x + (size.x - ts.x) / 2, o.y + (size.y - ts.y) / 2),
                      Family::Proportional, 13, col(p.text_faint), text);
  } else {
    const GpuTex& t = *app.preview.main;
    CanvasInput in{box,
                   t.width,
                   t.height,
                   rec ? std::max(rec->width, rec->height) : 0u,
                   app.fit_to_window,
                   app.zoom,
                   app.pan};
    CanvasLayout lay = layout_canvas(in);
    // Kept for zoom_bar, which shows it on the next frame.
    app.develop.fit_percent = lay.fit_percent;
    const bool before = app.show_original || app.before_held;
    // Showing the original overrides both comparing views; the single picture is then drawn under
    // a "Before" badge.
    const bool split = app.view_mode == 1 && !before;
    Box pic = lay.picture;
    if (app.view_mode == 2 && !before) {
      auto [l, r] = side_boxes(box, t.width, t.height);
      if (app.preview.before_id)
        d->AddImage(*app.preview.before_id, ImVec2(l.x, l.y), ImVec2(l.x + l.w, l.y + l.h));
      badge(d, ImVec2(l.x + 8, l.y + 8), "Before", 52.4f);
      // From here on the right-hand picture is the one that the probe and the tools work on.
      pic = r;
    }
    d->AddImage(*app.preview.main_id, ImVec2(pic.x, pic.y), ImVec2(pic.x + pic.w, pic.y + pic.h));
    if (app.view_mode == 2 && !before) badge(d, ImVec2(pic.x + 8, pic.y + 8), "After", 46);
    if (before) badge(d, ImVec2(pic.x + 8, pic.y + 8), "Before", 52.4f);
    const ImVec2 m = ImGui::GetIO().MousePos;
    // The divider follows the pointer only when no crop, brush or gradient drag has a claim on it.
    if (split && dragging && !app.crop_mode && !app.brush_mode &&
        app.develop.masks.gradient_grab < 0) {
      app.split_position = split_at(m.x, pic);
      app.rerender = true;
    }
    if (hovered)
      app.develop.probe = probe_colour(m.x, m.y, pic, app.preview.small, app.preview.small_width,
                                       app.preview.small_height);
    if (split) {
      // split_position is a share of the picture's width: 0.25 over a picture at 100 with width
      // 800 puts the line at 300.
      const float x = pic.x + app.split_position * pic.w;
      d->AddLine(ImVec2(x, pic.y), ImVec2(x, pic.y + pic.h), IM_COL32_WHITE, 1.5f);
      const ImVec2 knob(x, pic.y + pic.h / 2);
      d->AddCircleFilled(knob, 11, col(p.bg_control));
      d->AddCircle(knob, 11, col(p.accent), 0, 1.5f);
      badge(d, ImVec2(pic.x + 8, pic.y + 8), "Before", 52.4f);
      badge(d, ImVec2(pic.x + pic.w - 8 - 46, pic.y + 8), "After", 46);
    }
    // Decides who gets the pointer. Placing a layer comes before the hue drag, crop mode and the
    // original view rule out both, and panning is left for last.
    const bool placing = !app.crop_mode && !before && app.develop.placing_layer;
    if (placing) handle_layer_place(app, pic, activated, active, deactivated, p);
    const bool hue = !placing && !app.crop_mode && !before && app.develop.hue_drag;
    if (hue) hue_drag::handle_hue_drag(app, pic, hovered, activated, active, deactivated, p);
    const ImVec2 md = ImGui::GetIO().MouseDelta;
    const canvas_tools::Pointer ptr{m.x,       m.y,    md.x,        md.y,     hovered,
                                    activated, active, deactivated, activated};
    // While the hue drag is on, the mask tools are not called at all, because the test stops at
    // the first condition.
    const bool tool_owns = !hue && canvas_tools::handle_mask_tools(app, box, pic, ptr, p);
    // Panning needs a zoomed view, and in split view the drag belongs to the divider.
    if (!tool_owns && !placing && !hue && !app.crop_mode && !split && !app.fit_to_window &&
        dragging) {
      const ImVec2 delta = ImGui::GetIO().MouseDelta;
      app.pan = pan_after(app.pan, delta.x, delta.y, pic, box);
    }
  }
  if (rec) {
    // Turns an extension such as ".jpg" into "JPG" for the caption. The cast to unsigned char is
    // needed because toupper is undefined for negative values.
    std::string ext = rec->ext;
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
    char text[96];
    std::snprintf(text, sizeof text, "%u \xC3\x97 %u px   %s", rec->width, rec->height,
                  ext.c_str());
    const ImVec2 ts = theme::text_size(Family::Proportional, 10.5f, text);
    theme::paint_text(d, ImVec2(o.x + 14, o.y + size.y - 10 - ts.y / 2), Family::Proportional,
                      10.5f, col(p.text_faint), text);
  }
}

void film_strip(QuenloryApp& app, const Palette& p) {
  // Counts from 1, so 0 means that the open photo is not in the list, as in "0 / 12".
  size_t pos = 0;
  for (size_t i = 0; i < app.photos.size(); ++i)
    if (app.active_photo && app.photos[i].id == *app.active_photo) pos = i + 1;
  char count[48];
  std::snprintf(count, sizeof count, "%zu / %zu", pos, app.photos.size());
  // Lowers the counter to about the middle of the strip beside it. SameLine keeps that lowered
  // height, so the same 22 is taken off again before the strip begins.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 22);
  theme::label(Family::Proportional, 11, col(p.text_faint), count);
  ImGui::SameLine(0, 8);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 22);
  ImGui::BeginChild("film", ImVec2(0, 64), false, ImGuiWindowFlags_HorizontalScrollbar);
  // Clicks and menu choices are only noted in the loop and carried out after it, since they may
  // change the photos and the selection being walked through.
  std::optional<int64_t> clicked;
  std::optional<PhotoAction> action;
  bool command = false, shift = false;
  // The extra outline is for a real multiple selection; a single selected photo does not get it.
  const bool many = app.selected_ids.size() > 1;
  for (size_t i = 0; i < app.photos.size(); ++i) {
    const Photo& ph = app.photos[i];
    if (i) ImGui::SameLine(0, 6);
    ImGui::PushID(int(i));
    const ImVec2 a = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("cell", ImVec2(90, 60))) {
      clicked = ph.id;
      command = ImGui::GetIO().KeyCtrl;
      shift = ImGui::GetIO().KeyShift;
    }
    sync::photo_context_menu(ph.id, app.edit_clipboard.has_value(), app.selected_ids.size(),
                             action);
    const bool visible = ImGui::IsItemVisible();
    ImDrawList* d = ImGui::GetWindowDrawList();
    const ImVec2 b(a.x + 90, a.y + 60);
    d->AddRectFilled(a, b, col(p.bg_deep), 2);
    auto tex = app.thumb_textures.find(ph.id);
    // The size test prevents a division by zero below.
    if (tex != app.thumb_textures.end() && tex->second.width && tex->second.height) {
      const float tw = float(tex->second.width), th = float(tex->second.height);
      // Fits the thumbnail inside 86 by 56 with its proportions kept. For 300 by 200 the shares
      // are 0.287 and 0.28, so it is drawn 84 by 56.
      const float s = std::min(86 / tw, 56 / th);
      const ImVec2 c((a.x + b.x) / 2, (a.y + b.y) / 2);
      const auto id =
          reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex->second.texture.gl_name()));
      d->AddImage(id, ImVec2(c.x - tw * s / 2, c.y - th * s / 2),
                  ImVec2(c.x + tw * s / 2, c.y + th * s / 2));
    } else if (visible && tex == app.thumb_textures.end()) {
      // Only cells in view ask for a thumbnail, so a long strip does not load everything. The
      // request is repeated each frame until an entry exists.
      app.request_thumb(ph.id, ph.path);
    }
    const bool active = app.active_photo && *app.active_photo == ph.id;
    const bool sel = many && app.selected_ids.count(ph.id);
    d->AddRect(a, b,
               col(active ? p.accent
                   : sel  ? p.text_dim
                          : p.line_control),
               2, 0, active || sel ? 2.0f : 1.0f);
    // The open photo is judged by the live recipe, so its dot appears as soon as an edit is made;
    // the others use their stored flag.
    const bool edited = active ? Recipe::is_edited(app.recipe) : ph.edited;
    if (edited) {
      d->AddCircleFilled(ImVec2(a.x + 8, a.y + 8), 4, col(p.bg_bar));
      d->AddCircle(ImVec2(a.x + 8, a.y + 8), 3, col(p.accent), 0, 1.5f);
    }
    ImGui::PopID();
  }
  ImGui::EndChild();
  if (clicked) app.click_photo(*clicked, command, shift);
  if (action) app.run_photo_action(std::move(*action));
}

void centre_column(QuenloryApp& app, const Palette& p) {
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  if (begin_panel("edit_toolbar", ImVec2(avail.x, 30), p.bg_bar, p.line, ImVec2(10, 0)))
    toolbar(app, p);
  ImGui::EndChild();
  // Must come before the height below, which gives up 34 points to the scrubber when a video is
  // open.
  const bool video = video_ui::update_player(app);
  // The canvas takes what the toolbar and film strip leave: of 900 points it gets 782, or 748 with
  // a video. The minimum of 1 covers a very low window.
  const float canvas_h = std::max(avail.y - 30 - 88 - (video ? 34.0f : 0.0f), 1.0f);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, theme::col4(p.bg_deep));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  if (ImGui::BeginChild("edit_canvas", ImVec2(avail.x, canvas_h), false,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
    canvas(app, p);
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  if (video) video_ui::scrubber_panel(app, p);
  if (begin_panel("edit_film", ImVec2(avail.x, 88), p.bg_bar, p.line, ImVec2(12, 6)))
    film_strip(app, p);
  ImGui::EndChild();
}

void left_column(QuenloryApp& app, const Palette& p) {
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  if (begin_panel("edit_left_tabs", ImVec2(kLeft, std::max(avail.y - 116, 1.0f)), p.bg_panel,
                  p.line, ImVec2(10, 10))) {
    // Stored before the body is drawn, so the new tab's content appears in the same frame as the
    // click.
    if (auto t = tab_row({"Layers", "History", "Presets"}, app.side_tab, 11.5f, p))
      app.side_tab = uint8_t(*t);
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::BeginChild("left_tab_body", ImVec2(0, 0), false);
    if (app.side_tab == 0) edit_panels::show_layers_and_masks(app, p);
    if (app.side_tab == 1) history::show_history_panel(app, p);
    if (app.side_tab == 2) presets_ui::show_presets_panel(app, p);
    // Runs each frame away from the Presets tab and passes no preset, so a preview begun there
    // does not stay on.
    if (app.side_tab != 2) presets_ui::update_preview(app, std::nullopt, false);
    ImGui::EndChild();
  }
  ImGui::EndChild();
  if (begin_panel("edit_active_edits", ImVec2(kLeft, 116), p.bg_panel, p.line, ImVec2(10, 10)))
    with_layer_edits(app, [&] { edits_list::show_edits_list(app, p); });
  ImGui::EndChild();
}

void right_column(QuenloryApp& app, const Palette& p) {
  // Crop mode takes over the entire column, so the histogram, readout and tabs are not drawn.
  if (app.crop_mode) return crop_panel::show_crop_panel(app, p);
  // The histogram can switch clipping itself, and comparing with the earlier value is how a redraw
  // gets asked for.
  const bool was = app.show_clipping;
  widgets::histogram_widget(app.histogram, app.show_clipping, p);
  if (was != app.show_clipping) app.rerender = true;
  ImGui::Dummy(ImVec2(0, 2));
  if (app.develop.probe) {
    theme::label(Family::Proportional, 10.5f, col(p.text_dim), readout_text(*app.develop.probe));
  } else if (const Photo* rec = app.active_record(); rec && !rec->exif_summary().empty()) {
    theme::label(Family::Proportional, 10.5f, col(p.text_faint), rec->exif_summary());
  } else {
    // An empty line of the same height keeps the tabs below from jumping when there is nothing to
    // show.
    ImGui::Dummy(ImVec2(0, theme::text_size(Family::Proportional, 10.5f, "R").y));
  }
  ImGui::Dummy(ImVec2(0, 6));
  if (auto t = tab_row({"Tools", "Coach"}, app.right_panel, 12, p)) {
    app.right_panel = uint8_t(*t);
    // The plan is refreshed on a click of the tab, not in every frame that it is open.
    if (*t == 1) app.refresh_coach_plan();
  }
  ImGui::Dummy(ImVec2(0, 6));
  if (app.right_panel == 0) {
    with_layer_edits(app, [&] { edit_panels::show_tools_panel(app, p); });
  } else {
    // Drawn outside with_layer_edits, so the coach sees the photo's own edits even when a layer is
    // scoped.
    edit_panels::show_coach_panel(app, p);
  }
}

void show_edit(ImGuiContext* ctx, QuenloryApp& app, const Palette& p) {
  ImGui::SetCurrentContext(ctx);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const ImVec2 size = ImGui::GetContentRegionAvail();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));
  ImGui::SetCursorScreenPos(o);
  // Zero padding is meant for the column's own child only. It is popped straight after BeginChild
  // so that the panels inside do not inherit it.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::BeginChild("edit_left", ImVec2(kLeft, size.y), false, ImGuiWindowFlags_NoScrollbar);
  ImGui::PopStyleVar();
  left_column(app, p);
  ImGui::EndChild();
  // A width of 1600 leaves 1600 - 248 - 304 = 1048 for the centre.
  const float centre_w = std::max(size.x - kLeft - kRight, 1.0f);
  ImGui::SetCursorScreenPos(ImVec2(o.x + kLeft, o.y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::BeginChild("edit_centre", ImVec2(centre_w, size.y), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar();
  centre_column(app, p);
  ImGui::EndChild();
  // Placed from the right edge with an absolute position, so item spacing cannot shift the column.
  ImGui::SetCursorScreenPos(ImVec2(o.x + size.x - kRight, o.y));
  if (begin_panel("edit_right", ImVec2(kRight, size.y), p.bg_panel, p.line, ImVec2(10, 10)))
    right_column(app, p);
  ImGui::EndChild();
  // Takes off the item spacing pushed at the top, which applied to all three columns.
  ImGui::PopStyleVar();
}

}  // namespace quenlory::edit
