// Drawing of the compare screen: header with the cull bar, the panes and
// their controls, and the keys of the screen.
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>

#include "ui/app/app.h"
#include "ui/kit/icons.h"
#include "ui/kit/texture_id.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/compare/cull.h"

namespace quenlory::cull {

namespace {

using theme::col;
using theme::Family;

// Draws one frame of the compare screen and hands what the user does to the functions that change
// the application state. show_compare first brings the list and the pictures up to date, then
// handles keys, then lays out the header, the cull bar and one child window per compared photo. A
// pane paints its picture and puts the photo's controls below it. The zoom flag and focus belong
// to the application, so zooming or dragging in one pane affects them all.
struct LabelColour {
  const char* name;
  ImU32 colour;
};
// The name serves as tooltip, as widget id and as the text stored on the photo and compared with
// ph.label, so renaming one here would orphan labels already stored.
const LabelColour kLabels[] = {{"red", IM_COL32(0xD9, 0x53, 0x4F, 255)},
                               {"yellow", IM_COL32(0xD9, 0xA7, 0x38, 255)},
                               {"green", IM_COL32(0x4D, 0xA8, 0x6B, 255)},
                               {"blue", IM_COL32(0x4A, 0x89, 0xDC, 255)},
                               {"purple", IM_COL32(0x9B, 0x6B, 0xCC, 255)}};

// Width pill_button will take, needed before it is submitted so rows can be placed from the right:
// text in the same font, frame padding on both sides and 2 to spare.
float pill_width(std::string_view text) {
  return theme::text_size(Family::Proportional, theme::kSmall, text).x +
         ImGui::GetStyle().FramePadding.x * 2 + 2;
}

void keys(QuenloryApp& app) {
  const ImGuiIO& io = ImGui::GetIO();
  // Letters typed into a text field and shortcuts with a modifier must not cull photos.
  if (!app.active_photo || io.WantTextInput || io.KeyCtrl || io.KeyShift || io.KeyAlt ||
      io.KeySuper)
    return;
  const int64_t id = *app.active_photo;
  // The false turns off key repeat, so holding a key acts once.
  auto pressed = [](int key) { return ImGui::IsKeyPressed(key, false); };
  if (pressed(GLFW_KEY_RIGHT)) {
    focus_step(app, +1);
  } else if (pressed(GLFW_KEY_LEFT)) {
    focus_step(app, -1);
  } else if (pressed(GLFW_KEY_DOWN)) {
    cull_swap(app, id, +1);
  } else if (pressed(GLFW_KEY_UP)) {
    cull_swap(app, id, -1);
  } else if (pressed(GLFW_KEY_P)) {
    // Keys set the flag outright, whereas the pane's buttons clear it on a second press.
    cull_flag(app, id, PickFlag::Pick);
  } else if (pressed(GLFW_KEY_X)) {
    cull_flag(app, id, PickFlag::Reject);
  } else if (pressed(GLFW_KEY_K)) {
    cull_keep(app);
  } else if (pressed(GLFW_KEY_Z) || pressed(GLFW_KEY_SPACE)) {
    app.zoom_on = !app.zoom_on;
  }
}

// The cull bar, laid out from `right` leftwards.
void bottom_bar(QuenloryApp& app, const Palette& p, float right, float y) {
  const bool can_add = photo_to_add(app.compare_list,
                                    [&] {
                                      std::vector<int64_t> ids;
                                      for (const Photo& ph : app.photos) ids.push_back(ph.id);
                                      return ids;
                                    }())
                           .has_value();
  const char* zoom = app.zoom_on ? "Fit" : "100%";
  const float go_w = theme::text_size(Family::Proportional, 11.0f, "Go on after a pick").x;
  // The bar's width is summed up before anything is submitted, because its left end follows from
  // it. Widths and gaps here have to be kept in step with the items below; 26 is the switch.
  float w = pill_width("Keep this one") + 6 + pill_width(zoom) + 12 + go_w + 6 + 26;
  if (can_add) w += pill_width("Add photo") + 6;
  ImGui::SetCursorScreenPos(ImVec2(right - w, y));
  if (widgets::primary_icon_button(icons::kNoIcon, "Keep this one", p).clicked) cull_keep(app);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Pick the marked photo, reject the others, show the next ones (K)");
  if (can_add) {
    ImGui::SameLine(0, 6);
    if (widgets::pill_button("Add photo", false, p).clicked) add_photo(app);
  }
  ImGui::SameLine(0, 6);
  if (widgets::pill_button(zoom, app.zoom_on, p).clicked) app.zoom_on = !app.zoom_on;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Zoom all panes (Z)");
  ImGui::SameLine(0, 12);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  theme::paint_text(ImGui::GetWindowDrawList(), ImVec2(at.x, at.y + 4), Family::Proportional, 11.0f,
                    col(p.text_dim), "Go on after a pick");
  // Painted text takes no layout space, so the dummy reserves it.
  ImGui::Dummy(ImVec2(go_w, 20));
  ImGui::SameLine(0, 6);
  // Lowers the 14 pixel switch by 4, which centres it in a row 22 high.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y + 4));
  widgets::teal_switch(app.go_on_after_pick, p);
}

void pane_controls(QuenloryApp& app, const Photo& ph, bool marked, bool many, float width,
                   const Palette& p) {
  const ImVec2 o = ImGui::GetCursorScreenPos();
  theme::paint_text(ImGui::GetWindowDrawList(), ImVec2(o.x, o.y + 4), Family::Semibold, 11.5f,
                    col(marked ? p.text : p.text_dim), ph.name);
  float w = 5 * 14 + 8 + 5 * 18 + 8 + pill_width("Pick") + 4 + pill_width("Reject");
  if (many) w += 4 + pill_width("\xC3\x97");
  ImGui::SetCursorScreenPos(ImVec2(o.x + width - w, o.y));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (const LabelColour& l : kLabels) {
    ImGui::PushID(l.name);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("dot", ImVec2(12, 22))) set_label(app, ph, l.name);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", l.name);
    const ImVec2 c(a.x + 6, a.y + 11);
    if (ph.label == l.name) {
      dl->AddCircleFilled(c, 5.5f, l.colour);
      dl->AddCircle(c, 5.5f, col(p.text), 0, 1.5f);
    } else {
      dl->AddCircleFilled(c, 4.0f, l.colour);
    }
    ImGui::PopID();
    ImGui::SameLine(0, 2);
  }
  ImGui::SameLine(0, 8);
  // A result of 0 is a real answer, clearing the stars; the test is for presence, not for a
  // nonzero value.
  if (auto star = widgets::star_rating(ph.rating, p)) set_rating(app, ph, uint8_t(*star));
  ImGui::SameLine(0, 8);
  if (widgets::pill_button("Pick", ph.flag == PickFlag::Pick, p).clicked) {
    // Opened before flagging: cull_flag may replace this photo and open its successor, and opening
    // afterwards would undo that.
    app.open_photo(ph.id);
    cull_flag(app, ph.id, ph.flag == PickFlag::Pick ? PickFlag::None : PickFlag::Pick);
  }
  ImGui::SameLine(0, 4);
  if (widgets::pill_button("Reject", ph.flag == PickFlag::Reject, p).clicked) {
    app.open_photo(ph.id);
    cull_flag(app, ph.id, ph.flag == PickFlag::Reject ? PickFlag::None : PickFlag::Reject);
  }
  // Offered only with more than two photos, so this button cannot shrink the comparison below two.
  if (many) {
    ImGui::SameLine(0, 4);
    if (widgets::pill_button("\xC3\x97", false, p).clicked) take_out(app, ph.id);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Take out of the comparison");
  }
}

void pane(QuenloryApp& app, const Photo& ph, float pw, float ph_h, const Palette& p) {
  const ImVec2 a = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("pane", ImVec2(pw, ph_h));
  const bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
  const ImVec2 b(a.x + pw, a.y + ph_h);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, b, col(p.bg_panel), 4.0f);

  const GpuTex* tex = nullptr;
  // Prefers the large picture, falls back to the thumbnail while that is missing, and asks for a
  // thumbnail if there is neither.
  if (auto it = app.compare_textures.find(ph.id); it != app.compare_textures.end()) {
    tex = &it->second;
  } else if (auto t = app.thumb_textures.find(ph.id); t != app.thumb_textures.end()) {
    tex = &t->second;
  } else {
    app.request_thumb(ph.id, ph.path);
  }
  if (tex) {
    const float iw = pw - 12, ih = ph_h - 12;
    const float ppp = ImGui::GetIO().DisplayFramebufferScale.x;
    // Geometry as it stands before this frame's input, needed to turn the pointer position into a
    // point of the picture.
    PaneGeometry g = pane_geometry(iw, ih, tex->width, tex->height, std::max(ph.width, ph.height),
                                   ppp, app.zoom_on, app.zoom_focus);
    const ImVec2 origin(a.x + 6, a.y + 6);
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
      // Zooming in centres the point under the pointer; zooming out leaves the focus alone.
      if (!app.zoom_on) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        app.zoom_focus = focus_at(m.x - origin.x - g.x, m.y - origin.y - g.y, g.width, g.height);
      }
      app.zoom_on = !app.zoom_on;
    } else if (active && app.zoom_on && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
      const ImVec2 d = ImGui::GetIO().MouseDelta;
      app.zoom_focus = drag_focus(app.zoom_focus, d.x, d.y, g.width, g.height);
    }
    // Computed again so that the picture is drawn with the zoom and focus just set.
    g = pane_geometry(iw, ih, tex->width, tex->height, std::max(ph.width, ph.height), ppp,
                      app.zoom_on, app.zoom_focus);
    dl->PushClipRect(a, b, true);
    const ImVec2 p0(origin.x + g.x, origin.y + g.y);
    dl->AddImage(widgets::texture_id(*tex), p0, ImVec2(p0.x + g.width, p0.y + g.height),
                 ImVec2(0, 0), ImVec2(1, 1),
                 ph.flag == PickFlag::Reject ? IM_COL32(110, 110, 110, 255) : IM_COL32_WHITE);
    dl->PopClipRect();
  }
  const bool marked = app.active_photo == ph.id;
  if (marked) {
    dl->AddRect(a, b, col(p.accent), 4.0f, 0, 2.0f);
  } else {
    dl->AddRect(a, b, col(p.line), 4.0f, 0, 1.0f);
  }
  // Still refers to the invisible button, since draw-list calls submit no item; it must stay ahead
  // of the dummy.
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) app.open_photo(ph.id);
  ImGui::Dummy(ImVec2(0, 1));
  pane_controls(app, ph, marked, app.compare_list.size() > 2, pw, p);
}

}  // namespace

void show_compare(QuenloryApp& app, const Palette& p) {
  // Order matters: load_pictures fetches and evicts according to the list that enter may have
  // rebuilt.
  enter(app);
  load_pictures(app);
  // Loader threads only post to a channel that load_pictures empties, so frames must keep coming
  // while something is pending.
  if (!app.compare_in_flight.empty()) app.request_repaint(0.1);
  keys(app);

  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  if (widgets::icon_pill_button(uint8_t(icons::Icon::ArrowLeft), "Library", false, false, p)
          .clicked) {
    back_to_library(app);
    return;
  }
  ImGui::SameLine(0, 12);
  const std::string count = std::to_string(app.compare_list.size()) + " of " +
                            std::to_string(app.photos.size()) + " photos";
  const ImVec2 c = ImGui::GetCursorScreenPos();
  theme::paint_text(ImGui::GetWindowDrawList(), ImVec2(c.x, c.y + 4), Family::Proportional, 11.5f,
                    col(p.text_faint), count);
  bottom_bar(app, p, o.x + width, o.y);
  ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + 30));

  if (app.compare_list.size() < 2) {
    theme::label(Family::Proportional, 12.0f, col(p.text_faint),
                 "Nothing to compare. Select two to four photos in the Library first.");
    return;
  }
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const auto [pw, ph_h] = pane_size(avail.x, avail.y, app.compare_list.size());
  // A copy, because controls inside the loop can change app.compare_list.
  const std::vector<int64_t> ids = app.compare_list;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) ImGui::SameLine(0, 8);
    // Returned by value, so the reference passed to pane does not depend on app.photos, which an
    // action may refresh.
    auto ph = load_photo(app, ids[i]);
    ImGui::PushID(int(ids[i]));
    ImGui::BeginChild("cull-pane", ImVec2(pw, ph_h + 30), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
    if (ph) pane(app, *ph, pw, ph_h, p);
    ImGui::EndChild();
    ImGui::PopID();
  }
}

}  // namespace quenlory::cull
