// The filter row under the grid: flag pills, minimum rating, unrated, colour
// dots, edited, and the metadata menus at the right end. One refresh a frame.
#include <algorithm>
#include <cctype>

#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/library/library.h"
#include "ui/screens/library/library_layout.h"

namespace quenlory::filter_bar {
namespace {

using theme::col;
using theme::Family;

// Draws the filter row and edits the app's PhotoQuery in place. Each control reports whether it
// changed the query; filter_pills gathers these answers and refreshes the query once at the end,
// so several changes in a frame cost one refresh. The flag, rating, label and edited controls run
// from the left, while metadata_filters places its menus from the right edge inwards. The rules
// for changing a field sit in the filter_bar helpers that these controls call.
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(uint8_t(c)));
  return s;
}

// Returns true only when pick_value reports a change. An empty `field` means no filter, which is
// the row named by `any`.
bool value_menu(const char* title, const char* any, const std::vector<std::string>& values,
                std::optional<std::string>& field, const Palette& p) {
  bool changed = false;
  // ImGui applies the constraints to the next window begun, so they have to come before
  // BeginPopup.
  ImGui::SetNextWindowSizeConstraints(ImVec2(180, 0), ImVec2(FLT_MAX, FLT_MAX));
  if (!ImGui::BeginPopup(title)) return false;
  if (ImGui::Selectable(any, !field.has_value())) {
    changed = pick_value(field, std::nullopt);
    ImGui::CloseCurrentPopup();
  }
  if (values.empty()) {
    const std::string note = "No " + lower(title) + " in this library yet.";
    theme::label(Family::Proportional, theme::kSmall, col(p.text_faint), note);
  }
  const float h =
      std::min(320.0f, float(values.size()) * ImGui::GetTextLineHeightWithSpacing() + 4);
  if (!values.empty()) {
    ImGui::BeginChild("values", ImVec2(0, h), false, 0);
    for (const std::string& v : values) {
      // An empty value is a real choice and differs from no filter; it is shown as Undated, since
      // an empty row could not be read.
      if (ImGui::Selectable(v.empty() ? "Undated" : v.c_str(), field == v)) {
        changed = pick_value(field, v);
        ImGui::CloseCurrentPopup();
      }
    }
    ImGui::EndChild();
  }
  ImGui::EndPopup();
  return changed;
}

bool range_row(const char* name, const char* unit_before, const char* unit_after, float speed,
               std::optional<Range>& field, const std::optional<Range>& bounds) {
  ImGui::PushID(name);
  bool changed = false;
  if (!bounds) {
    ImGui::TextUnformatted(name);
    ImGui::SameLine(120);
    ImGui::TextUnformatted("no data");
    ImGui::PopID();
    return false;
  }
  bool on = field.has_value();
  if (ImGui::Checkbox(name, &on)) changed |= set_range_enabled(field, on, bounds);
  ImGui::SameLine(120);
  // The drags work on a copy. With the filter off it holds the full bounds, shown greyed out, and
  // the query stays untouched.
  Range shown = field.value_or(*bounds);
  ImGui::BeginDisabled(!field);
  if (*unit_before) {
    ImGui::TextUnformatted(unit_before);
    ImGui::SameLine();
  }
  ImGui::SetNextItemWidth(56);
  bool edited = ImGui::DragScalar("##lo", ImGuiDataType_Double, &shown.first, speed, &bounds->first,
                                  &bounds->second, "%g");
  ImGui::SameLine();
  ImGui::TextUnformatted("\xE2\x80\x93");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(56);
  edited |= ImGui::DragScalar("##hi", ImGuiDataType_Double, &shown.second, speed, &bounds->first,
                              &bounds->second, "%g");
  if (*unit_after) {
    ImGui::SameLine();
    ImGui::TextUnformatted(unit_after);
  }
  ImGui::EndDisabled();
  // The edited copy goes back through edit_range together with the bounds. The test of `field`
  // skips this when the checkbox has just turned the filter off in the same frame.
  if (edited && field) changed |= edit_range(field, shown.first, shown.second, *bounds);
  ImGui::PopID();
  return changed;
}

bool exposure_menu(QuenloryApp& app) {
  ImGui::SetNextWindowSizeConstraints(ImVec2(260, 0), ImVec2(FLT_MAX, FLT_MAX));
  if (!ImGui::BeginPopup("Exposure")) return false;
  // Placed after the early return, so the catalog is asked for its bounds only while the popup is
  // open.
  const ExposureBounds bounds = app.catalog ? app.catalog->exposure_bounds() : ExposureBounds{};
  bool changed = range_row("ISO", "", "", 50.0f, app.query.iso, bounds.iso);
  // `|=` calls its right side even when `changed` is already true. With `||` the remaining rows
  // would not be drawn in the frame of a change.
  changed |= range_row("Aperture", "f/", "", 0.1f, app.query.aperture, bounds.aperture);
  changed |= range_row("Focal length", "", "mm", 1.0f, app.query.focal, bounds.focal);
  if (ImGui::Button("Clear exposure filters")) changed |= clear_exposure(app.query);
  ImGui::EndPopup();
  return changed;
}

// A menu button placed leftwards from `x`; returns the new right edge.
float menu_button(const char* title, const std::string& text, bool selected, float x, float cy,
                  const Palette& p) {
  // The width has to be known first because the button is placed by its right edge. With x at 1000
  // and a text 60 wide, w is 87, the button starts at 913 and the next one ends at 907.
  const float w = theme::text_size(Family::Proportional, theme::kSmall, text).x + 27.0f;
  ImGui::SetCursorScreenPos(ImVec2(x - w, cy - 11));
  ImGui::PushID(title);
  if (widgets::icon_pill_button(icons::kNoIcon, text, true, selected, p).clicked)
    ImGui::OpenPopup(title);
  ImGui::PopID();
  return x - w - 6.0f;
}

}  // namespace

bool metadata_filters(QuenloryApp& app, const Palette& p) {
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowWidth() - 12.0f;
  const float cy = ImGui::GetWindowPos().y + ImGui::GetWindowHeight() * 0.5f;
  PhotoQuery& q = app.query;
  bool changed = false;
  float x = right;
  // The lambda moves the shared `x` left by one button on each call, so the order of the calls is
  // the order from the right: Keywords ends up outermost and Camera innermost.
  const auto text_menu = [&](const char* title, const char* any,
                             const std::vector<std::string>& values,
                             std::optional<std::string>& field) {
    ImGui::PushID(title);
    // A chosen value replaces the title on the button, so its width changes and the menus to its
    // left shift with it.
    x = menu_button(title, field ? (field->empty() ? "Undated" : *field) : title, field.has_value(),
                    x, cy, p);
    changed |= value_menu(title, any, values, field, p);
    ImGui::PopID();
  };
  text_menu("Keywords", "Any keyword", app.keywords, q.keyword);
  text_menu("Date", "Any date", date_options(app.recent_days), q.day);
  ImGui::PushID("Exposure");
  x = menu_button("Exposure", "Exposure", q.iso || q.aperture || q.focal, x, cy, p);
  changed |= exposure_menu(app);
  ImGui::PopID();
  text_menu("Lens", "Any lens", app.lenses, q.lens);
  text_menu("Camera", "Any camera", app.cameras, q.camera);
  return changed;
}

}  // namespace quenlory::filter_bar

namespace quenlory::library {

void filter_pills(QuenloryApp& app, const Palette& p) {
  using theme::col;
  PhotoQuery& q = app.query;
  bool changed = false;
  const float cy = ImGui::GetWindowPos().y + ImGui::GetWindowHeight() * 0.5f;
  // Centres an item of height h on the row's middle line and leaves x alone; needed after
  // SameLine, which goes back to the height of the previous item.
  const auto at_line = [&](float h) {
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, cy - h * 0.5f));
  };
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, cy - 11));
  const float start_x = ImGui::GetCursorScreenPos().x;
  ImGui::SetCursorScreenPos(ImVec2(start_x, cy - 11));
  if (widgets::icon_pill_button(uint8_t(icons::Icon::Flag), "Pick", false, q.flag == PickFlag::Pick,
                                p)
          .clicked)
    changed |= filter_bar::toggle_flag(q, PickFlag::Pick);
  ImGui::SameLine();
  at_line(22);
  if (widgets::icon_pill_button(uint8_t(icons::Icon::Cross), "Reject", false,
                                q.flag == PickFlag::Reject, p)
          .clicked)
    changed |= filter_bar::toggle_flag(q, PickFlag::Reject);
  ImGui::SameLine();
  {  // Minimum rating frame.
    const bool set = q.min_rating > 0;
    const ImVec2 ge = theme::text_size(theme::Family::Proportional, 11.0f, "\xE2\x89\xA5");
    // Adds up the frame's parts: a margin of 7, the sign, a gap of 3, five stars of 13 with four
    // gaps of 2, and 7 again. The stars are drawn by a widget of their own, so these numbers must
    // agree with its sizes.
    const float w = 7 + ge.x + 3 + 5 * 13 + 4 * 2 + 7, h = 19;
    const ImVec2 a(ImGui::GetCursorScreenPos().x, cy - h * 0.5f), b(a.x + w, a.y + h);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, col(set ? p.accent_tint : p.bg_control), 4.0f);
    dl->AddRect(a, b, col(set ? p.accent_tint_strong : p.line_control), 4.0f, 0, 1.0f);
    theme::paint_text(dl, ImVec2(a.x + 7, cy - ge.y * 0.5f), theme::Family::Proportional, 11.0f,
                      col(p.text_faint), "\xE2\x89\xA5");
    ImGui::SetCursorScreenPos(ImVec2(a.x + 7 + ge.x + 3, cy - 6.5f));
    ImGui::PushID("min-rating");
    if (auto stars = widgets::star_rating(q.min_rating, p))
      changed |= filter_bar::set_min_rating(q, uint8_t(*stars));
    ImGui::PopID();
    // The stars leave the cursor inside the frame, so it is moved past the right edge by hand for
    // the next pill.
    ImGui::SetCursorScreenPos(ImVec2(b.x + ImGui::GetStyle().ItemSpacing.x, cy - 11));
  }
  if (widgets::pill_button("Unrated", q.unrated_only, p).clicked)
    changed |= filter_bar::toggle_unrated(q);
  ImGui::SameLine();
  for (const auto& l : photo_meta::kLabels) {
    const ImVec2 a(ImGui::GetCursorScreenPos().x, cy - 7);
    ImGui::SetCursorScreenPos(a);
    // The dots share the button name "dot", so the label's name is what gives each its own ImGui
    // id.
    ImGui::PushID(l.name);
    const bool clicked = ImGui::InvisibleButton("dot", ImVec2(14, 14));
    ImGui::PopID();
    const bool on = q.label == l.name;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The click area is 14 wide, so its middle is 7 in. The ring of radius 6.8 around a chosen dot
    // just fits inside it.
    const ImVec2 c(a.x + 7, a.y + 7);
    dl->AddCircleFilled(c, on ? 5.5f : 4.2f, col(l.colour));
    if (on) dl->AddCircle(c, 6.8f, col(p.text), 0, 1.2f);
    if (clicked) changed |= filter_bar::toggle_label(q, l.name);
    ImGui::SameLine(0, 4);
  }
  ImGui::SameLine();
  at_line(22);
  if (widgets::pill_button("Edited", q.edited_only, p).clicked)
    changed |= filter_bar::toggle_edited(q);
  changed |= filter_bar::metadata_filters(app, p);
  // The one place where the row refreshes the query, after all controls have had their say.
  if (changed) app.refresh_query();
}

}  // namespace quenlory::library
