// The top bar: logo and product name (which opens the program's menu), the
// four tabs, the centre area by screen and the right-hand buttons.
#include "ui/kit/topbar.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui_stdlib.h>

#include "ui/dialogs/settings/updates_view.h"
#include "ui/kit/icons.h"
#include "ui/kit/save_back_button.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace quenlory::topbar {
namespace {

using theme::col;
using theme::Family;

// Lays out one fixed-height window by hand around a shared centre line, cy. The left part and the
// tabs advance the toolkit cursor, and where they end becomes the origin of the centre area, whose
// content depends on app.screen. The right group is placed backwards from the right edge. Clicks
// mostly just change fields of the app, such as the screen or an open flag, while search edits
// also refresh the query. show_topbar() drives the other functions once per frame.
struct Tab {
  const char* label;
  uint8_t screen;
};
constexpr Tab kTabs[] = {
    {"Library", kLibrary}, {"Edit", kEdit}, {"Compare", kCompare}, {"Merge", kMerge}};

// Text made up of whitespace alone gives an empty string, which the search below treats as no
// query.
std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

void tabs(QuenloryApp& app, const Palette& p, float cy) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (const Tab& t : kTabs) {
    // The buttons all share the name "tab", so the label is pushed to give each a distinct id.
    ImGui::PushID(t.label);
    // Only x is taken from the cursor; y is fixed so that the 36 high hit area is centred on cy.
    // The following SameLine(0, 0) makes the next tab start right where this one ends.
    const ImVec2 a(ImGui::GetCursorScreenPos().x, cy - 18);
    ImGui::SetCursorScreenPos(a);
    const bool clicked = ImGui::InvisibleButton("tab", ImVec2(54, 36));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    ImGui::SameLine(0, 0);
    // Read before the click is handled, so a newly chosen tab gets its underline on the next
    // frame.
    const bool current = app.screen == t.screen;
    const Family fam = current ? Family::Semibold : Family::Proportional;
    const ImVec2 s = theme::text_size(fam, theme::kTab, t.label);
    const ImU32 c = col((current || hovered) ? p.text : p.text_dim);
    theme::paint_text(dl, ImVec2(a.x + (54 - s.x) * 0.5f, cy - s.y * 0.5f), fam, theme::kTab, c,
                      t.label);
    if (current)
      dl->AddLine(ImVec2(a.x + 5, a.y + 36 - 2), ImVec2(a.x + 49, a.y + 36 - 2), col(p.accent),
                  2.0f);
    if (!clicked) continue;
    app.screen = t.screen;
    if (t.screen == kEdit) {
      // Editing needs a photo, so the first one is selected when none is active. An existing
      // choice is kept, and an empty library selects nothing.
      if (!app.active_photo && !app.photos.empty()) app.select_photo(app.photos.front().id);
      app.ensure_active_loaded();
    }
  }
}

void search_box(QuenloryApp& app, const Palette& p, ImVec2 origin, float centre, float cy) {
  const float w = search_box_width(centre);
  const ImVec2 a(origin.x + (centre - w) * 0.5f, cy - 12), b(a.x + w, cy + 12);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, b, col(p.bg_field), 4.0f);
  dl->AddRect(a, b, col(p.line_control), 4.0f, 0, 1.0f);
  icons::paint_icon(dl, ImVec2(a.x + 8, cy - 6), ImVec2(a.x + 20, cy + 6), icons::Icon::Search,
                    col(p.text_faint));
  ImGui::SetCursorScreenPos(ImVec2(a.x + 24, cy - 9));
  // The box is already painted above, so the input's own background and border are hidden.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 2));
  // Leaves 150 for the toggle and key badge: a 472 wide box gives a 322 wide input. Below a box
  // width of 270 the input stays at 120.
  ImGui::SetNextItemWidth(std::max(w - 150.0f, 120.0f));
  const char* hint = app.describe_search ? "Describe the photo, such as \xE2\x80\x9C"
                                           "dog on a beach\xE2\x80\x9D"
                                         : "Search name, keyword, camera";
  const bool text_changed = ImGui::InputTextWithHint("##search", hint, &app.search_text);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();

  // The key badge, then the description toggle to its left.
  const ImVec2 ks = theme::text_size(Family::Proportional, 10.0f, "/");
  // Badge and toggle are placed from the right edge inwards, each from its measured text, so the
  // toggle's position depends on the badge's width.
  const ImVec2 k1(b.x - 8, cy + ks.y * 0.5f + 1), k0(k1.x - ks.x - 10, cy - ks.y * 0.5f - 1);
  dl->AddRectFilled(k0, k1, col(p.bg_control), 3.0f);
  dl->AddRect(k0, k1, col(p.line_control), 3.0f, 0, 1.0f);
  theme::paint_text(dl, ImVec2(k0.x + 5, k0.y + 1), Family::Proportional, 10.0f, col(p.text_faint),
                    "/");
  const char* toggle = "By description";
  const ImVec2 ts = theme::text_size(Family::Proportional, 10.5f, toggle);
  const ImVec2 t1(k0.x - 6, cy + ts.y * 0.5f + 1), t0(t1.x - ts.x - 12, cy - ts.y * 0.5f - 1);
  ImGui::SetCursorScreenPos(t0);
  const bool flipped = ImGui::InvisibleButton("##describe", ImVec2(t1.x - t0.x, t1.y - t0.y));
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Find photos by what is in them. Works offline.");
  // Flipped before the colours are chosen, so the toggle shows its new state in the same frame.
  if (flipped) app.describe_search = !app.describe_search;
  const bool on = app.describe_search;
  dl->AddRectFilled(t0, t1, col(on ? p.accent_tint : p.bg_control), 3.0f);
  dl->AddRect(t0, t1, col(on ? p.accent_tint_strong : p.line_control), 3.0f, 0, 1.0f);
  theme::paint_text(dl, ImVec2(t0.x + 6, t0.y + 1), Family::Proportional, 10.5f,
                    col(on ? p.accent : p.text_dim), toggle);

  // Everything below runs only on a change; without this exit the query would be refreshed on
  // every frame.
  if (!text_changed && !flipped) return;
  // Plain typing refreshes at once and leaves the description search fields untouched.
  if (text_changed && !flipped && !app.describe_search) {
    app.refresh_query();
    return;
  }
  if (app.describe_search && !trim(app.search_text).empty()) {
    app.semantic_pending = true;
    // Each edit moves the due time half a second ahead, so typing at 10.0 and 10.3 leaves it at
    // 10.8 rather than 10.5.
    app.semantic_due = ImGui::GetTime() + 0.5;
  } else {
    // Switching the toggle off or emptying the text cancels a pending description search.
    app.semantic_pending = false;
    app.semantic_due = 0.0;
  }
  // Comes after the pending fields are set, so the refresh sees the new search state.
  app.refresh_query();
}

// Paints from left to right with x as the running position. The RAW badge and the camera summary
// are optional, and x moves past the badge only when it is drawn. Nothing is painted when the
// active photo is not in the list.
void photo_line(const QuenloryApp& app, const Palette& p, ImVec2 origin, float centre, float cy) {
  const auto it = std::find_if(app.photos.begin(), app.photos.end(),
                               [&](const Photo& e) { return app.active_photo == e.id; });
  if (it == app.photos.end()) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Shifts the line right as the centre area grows, in steps of 1/32: a centre of 800 gives 0.45 *
  // 500 = 225, while 300 or less gives 0.
  float x = origin.x + std::round(std::max(0.45f * (centre - 300.0f), 0.0f) * 32.0f) / 32.0f;
  const std::string& name = it->name;
  ImVec2 s = theme::text_size(Family::Semibold, theme::kTab, name);
  theme::paint_text(dl, ImVec2(x, cy - s.y * 0.5f), Family::Semibold, theme::kTab, col(p.text),
                    name);
  x += s.x + 6;
  if (it->kind == PhotoKind::Raw) {
    s = theme::text_size(Family::Proportional, 9.5f, "RAW");
    const ImVec2 a(x, cy - s.y * 0.5f - 1), b(x + s.x + 10, cy + s.y * 0.5f + 1);
    dl->AddRectFilled(a, b, col(p.bg_control), 3.0f);
    dl->AddRect(a, b, col(p.line_control), 3.0f, 0, 1.0f);
    theme::paint_text(dl, ImVec2(a.x + 5, a.y + 1), Family::Proportional, 9.5f, col(p.text_dim),
                      "RAW");
    x = b.x + 6;
  }
  if (const std::string summary = it->exif_summary(); !summary.empty()) {
    s = theme::text_size(Family::Proportional, 11.5f, summary);
    theme::paint_text(dl, ImVec2(x, cy - s.y * 0.5f), Family::Proportional, 11.5f,
                      col(p.text_faint), summary);
  }
}

void program_menu(QuenloryApp& app) {
  // menu_open is a one-time request. Leaving it set would open the popup again on every frame and
  // make it impossible to close.
  if (app.menu_open) {
    ImGui::OpenPopup("quenlory-program-menu");
    app.menu_open = false;
  }
  if (!ImGui::BeginPopup("quenlory-program-menu")) return;
  const std::string keys = theme::shortcut_text("Cmd+,");
  // The click is ignored when no menu handler is set. EndPopup() belongs to a successful
  // BeginPopup(), hence the early return above.
  if (ImGui::MenuItem("Settings\xE2\x80\xA6", keys.c_str()) && app.on_menu) app.on_menu(1);
  ImGui::EndPopup();
}

}  // namespace

// Holds back 292 of the available width: 1000 leaves 708. The result never drops below 160, even
// in a very narrow window.
float centre_width(float available) { return std::max(available - 292.0f, 160.0f); }

// Follows the centre area up to 472; beyond that the box stops growing and search_box() centres
// it.
float search_box_width(float centre) { return std::min(centre, 472.0f); }

void show_topbar(ImGuiContext* ctx, QuenloryApp& app, const Palette& p) {
  ImGui::SetCurrentContext(ctx);
  // Runs before anything is drawn and on every screen, so a pending description search does not
  // depend on the search box being visible.
  app.poll_semantic();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(display.x, kHeight));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::col4(p.bg_bar));
  ImGui::PushStyleColor(ImGuiCol_Border, theme::col4(p.line));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::Begin("quenlory-topbar", nullptr, flags);
  const float cy = kHeight * 0.5f;
  const float left = 12.0f, right = display.x - 12.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();

  ImGui::SetCursorScreenPos(ImVec2(left, cy - 8));
  widgets::paint_crescent_logo(col(p.accent), col(p.bg_bar), 16.0f);
  ImGui::SameLine(0, 6);
  const char* product = "Quenlory Vesmire";
  const ImVec2 ps = theme::text_size(Family::Semibold, 13.0f, product);
  const ImVec2 pa(ImGui::GetCursorScreenPos().x, cy - ps.y * 0.5f);
  ImGui::SetCursorScreenPos(pa);
  // The menu is handled just below, so a click opens it in the same frame.
  if (ImGui::InvisibleButton("##product", ps)) app.menu_open = true;
  theme::paint_text(dl, pa, Family::Semibold, 13.0f, col(p.text), product);
  program_menu(app);
  ImGui::SameLine(0, 10);
  tabs(app, p, cy);
  ImGui::SameLine(0, 16);

  const ImVec2 origin(ImGui::GetCursorScreenPos().x, cy - 17);
  // Measured from where the tabs ended, so the centre adapts to the width of the product name.
  const float centre = centre_width(right - origin.x);
  switch (app.screen) {
    case kWelcome: {
      const char* note = "Your photos stay on this computer";
      const ImVec2 s = theme::text_size(Family::Proportional, 11.5f, note);
      theme::paint_text(dl, ImVec2(origin.x, cy - s.y * 0.5f), Family::Proportional, 11.5f,
                        col(p.text_faint), note);
      break;
    }
    case kEdit:
      photo_line(app, p, origin, centre, cy);
      break;
    case kCompare:
    case kMerge:
      break;
    // The library and any screen not listed above get the search box.
    default:
      search_box(app, p, origin, centre, cy);
      break;
  }

  // The right group, from the right edge leftwards.
  float x = right;
  // Reserves w to the left of x, centres the item on cy, then leaves a gap of 6. With x at 1000
  // and w of 80 the item starts at 920 and the next one ends at 914. Call order therefore sets the
  // order on screen, and a skipped button leaves no hole.
  const auto place = [&](float w, float h) {
    x -= w;
    ImGui::SetCursorScreenPos(ImVec2(x, cy - h * 0.5f));
    x -= 6.0f;
  };
  if (app.screen != kWelcome) {
    // The width has to be known before drawing, because place() needs it to find the left edge.
    const float w = theme::text_size(Family::Semibold, 12.0f, "Export").x + 37.0f;
    place(w, 26);
    if (widgets::primary_icon_button(uint8_t(icons::Icon::Export), "Export", p).clicked)
      app.export_open = true;
  }
  if (save_back_ui::button_shown(app)) {
    place(save_back_ui::button_width(), 26);
    save_back_ui::topbar_button(app, p);
  }
  place(20, 20);
  if (icons::icon_button(icons::Icon::Gear, col(p.icon), app.settings_open, col(p.accent),
                         col(p.bg_hover), 14.0f)
          .clicked)
    app.settings_open = true;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Settings");
  place(20, 20);
  if (icons::icon_button(app.dark_theme ? icons::Icon::Sun : icons::Icon::Moon, col(p.icon), false,
                         col(p.accent), col(p.bg_hover), 14.0f)
          .clicked)
    app.dark_theme = !app.dark_theme;
  // Reads the flag after the click above may have flipped it, so the tooltip already names the
  // next switch.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip(app.dark_theme ? "Light theme" : "Dark theme");
  if (app.updates.newer) {
    place(updates::topbar_button_width(app.updates), 22);
    updates::topbar_button(ctx, app.updates, app.status, p);
  }
  // Counts unfinished jobs; finished ones may still be in the list.
  const size_t running =
      size_t(std::count_if(app.jobs.begin(), app.jobs.end(),
                           [](const export_queue::ExportJob& j) { return !j.done(); }));
  // Running exports take precedence over the busy note, and with neither the label is plain. Two
  // unfinished jobs read "Tasks · 2 running".
  const std::string tasks = running ? "Tasks \xC2\xB7 " + std::to_string(running) + " running"
                            : app.busy_note.empty() ? "Tasks"
                                                    : "Tasks \xC2\xB7 " + app.busy_note;
  const ImVec2 ts = theme::text_size(Family::Proportional, 11.5f, tasks);
  // Placed last because its width changes with the text; it grows to the left without moving the
  // other buttons.
  place(ts.x, ts.y);
  const ImVec2 ta = ImGui::GetCursorScreenPos();
  if (ImGui::InvisibleButton("##tasks", ts)) app.tasks_open = !app.tasks_open;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Exports and other background work");
  theme::paint_text(dl, ta, Family::Proportional, 11.5f, col(p.text_dim), tasks);

  // End() is called whatever Begin() returned, and the pop counts must match the three style
  // variables and two colours pushed before it.
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
}

}  // namespace quenlory::topbar
