// Drawing of the people screen: title bar, the grouping switch, the note
// cards and the sections of person cards.
#include "ui/screens/people/people_view.h"

#include <cmath>

#include "ui/kit/icons.h"
#include "ui/kit/texture_id.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/people/face_scan.h"

namespace quenlory::people_ui {

namespace {

using theme::col;
using theme::Family;

// Estimates how wide a pill will be before it is drawn: the text, the frame padding on both sides
// and 2 more pixels. The title row uses it to line up with the right edge.
float pill_width(std::string_view text) {
  return theme::text_size(Family::Proportional, theme::kSmall, text).x +
         ImGui::GetStyle().FramePadding.x * 2 + 2;
}

// Returns whether the accent button was clicked.
bool note_card(std::string_view title, std::string_view text, const char* button,
               const Palette& p) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, theme::col4(p.bg_panel));
  ImGui::PushStyleColor(ImGuiCol_Border, theme::col4(p.line));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(28, 28));
  // The card is 40 pixels taller when it has a button to hold.
  ImGui::BeginChild("note", ImVec2(0, button ? 190 : 150), true,
                    ImGuiWindowFlags_AlwaysUseWindowPadding);
  const float w = ImGui::GetContentRegionAvail().x;
  const ImVec2 o = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  icons::paint_icon(dl, ImVec2(o.x + w / 2 - 16, o.y), ImVec2(o.x + w / 2 + 16, o.y + 32),
                    icons::Icon::People, col(p.text_faint));
  // Icon, title and text are painted straight into the draw list, which does not move the layout
  // cursor. Each is centred by hand from its measured width.
  const ImVec2 ts = theme::text_size(Family::Semibold, 14.0f, title);
  theme::paint_text(dl, ImVec2(o.x + (w - ts.x) / 2, o.y + 40), Family::Semibold, 14.0f,
                    col(p.text), title);
  const ImVec2 ss = theme::text_size(Family::Proportional, 12.0f, text);
  theme::paint_text(dl, ImVec2(o.x + (w - ss.x) / 2, o.y + 44 + ts.y), Family::Proportional, 12.0f,
                    col(p.text_dim), text);
  bool clicked = false;
  if (button) {
    const float bw = pill_width(button) + 12;
    // The cursor is placed explicitly because the painted text above took up no layout space; the
    // offset adds both measured text heights.
    ImGui::SetCursorScreenPos(ImVec2(o.x + (w - bw) / 2, o.y + 56 + ts.y + ss.y));
    clicked = widgets::primary_icon_button(icons::kNoIcon, button, p).clicked;
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
  return clicked;
}

// Needs an open catalog, which show_people_view checks before any card is drawn.
void face_disc(QuenloryApp& app, const PersonInfo& person, ImVec2 centre, const Palette& p) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddCircleFilled(centre, 46, col(p.bg_control), 64);
  // The cover lookup is cached even when it finds nothing, so the catalog is asked once per person
  // until reload_people empties the cache.
  auto cached = app.people_covers.find(person.id);
  if (cached == app.people_covers.end())
    cached = app.people_covers.emplace(person.id, app.catalog->person_cover(person.id)).first;
  bool drawn = false;
  if (const auto& cover = cached->second) {
    if (auto t = app.thumb_textures.find(cover->photo); t != app.thumb_textures.end()) {
      // The crop is worked out from the thumbnail's own size, since the box is in fractions and
      // the square depends on the aspect ratio.
      const auto uv = square_face_uv(cover->bbox, t->second.width, t->second.height);
      // A 92-pixel square with a corner radius of 46 comes out as a full disc.
      dl->AddImageRounded(widgets::texture_id(t->second), ImVec2(centre.x - 46, centre.y - 46),
                          ImVec2(centre.x + 46, centre.y + 46), ImVec2(uv[0], uv[1]),
                          ImVec2(uv[2], uv[3]), IM_COL32_WHITE, 46.0f);
      drawn = true;
    } else {
      // Without a texture yet, the thumbnail is requested and this frame shows the icon; a later
      // frame finds the texture.
      app.request_thumb(cover->photo, cover->path);
    }
  }
  if (!drawn)
    icons::paint_icon(dl, ImVec2(centre.x - 20, centre.y - 20),
                      ImVec2(centre.x + 20, centre.y + 20), icons::Icon::People, col(p.text_faint));
  // Drawn last so that the ring covers the edge of the picture.
  dl->AddCircle(centre, 46, col(p.line_strong), 64, 1.5f);
}

void person_card(QuenloryApp& app, const PersonInfo& person, const Palette& p) {
  // The widgets in each card share labels such as "##join" and "##name", so the person's id keeps
  // them apart.
  ImGui::PushID(int(person.id));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, theme::col4(p.bg_panel));
  ImGui::PushStyleColor(ImGuiCol_Border, theme::col4(p.line_control));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
  // 168 wide less 10 of padding on each side leaves 148 inside. The offsets below depend on it:
  // the disc is centred at 74, and the 128-wide name field starts at 10.
  ImGui::BeginChild("card", ImVec2(168, 196), true,
                    ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  bool ticked = app.people_selected.count(person.id) > 0;
  if (ImGui::Checkbox("##join", &ticked)) {
    if (ticked) {
      app.people_selected.insert(person.id);
    } else {
      app.people_selected.erase(person.id);
    }
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Select to join with another person");
  face_disc(app, person, ImVec2(o.x + 74, o.y + 56), p);
  ImGui::SetCursorScreenPos(ImVec2(o.x + 10, o.y + 110));
  ImGui::SetNextItemWidth(128);
  // The unfinished text lives in name_edits between frames. An id missing from the map gets an
  // entry here, which changes the map's size and makes show_people_view reload on the next frame.
  std::string& edit = app.name_edits[person.id];
  char buf[128];
  // The field works on a buffer of 127 bytes plus the terminator. The edit is overwritten only
  // when the user changes the text, so just showing a longer name does not shorten it.
  std::snprintf(buf, sizeof buf, "%s", edit.c_str());
  if (ImGui::InputTextWithHint("##name", "Add a name", buf, sizeof buf)) edit = buf;
  // Asks about the last item, so it must directly follow the text field. It is also true when the
  // field is left unchanged; name_person then skips the write.
  const bool commit = ImGui::IsItemDeactivated();
  const std::string link =
      std::to_string(person.photo_count) + " photo" + (person.photo_count == 1 ? "" : "s");
  const ImVec2 ls = theme::text_size(Family::Proportional, 11.0f, link);
  ImGui::SetCursorScreenPos(ImVec2(o.x + (148 - ls.x) / 2, o.y + 142));
  // The position is saved before the button moves the cursor, so the link text is painted exactly
  // over its click area.
  const ImVec2 la = ImGui::GetCursorScreenPos();
  const bool open = ImGui::InvisibleButton("photos", ImVec2(ls.x, ls.y + 2));
  theme::paint_text(ImGui::GetWindowDrawList(), la, Family::Proportional, 11.0f, col(p.text_faint),
                    link);
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
  ImGui::PopID();
  // Both actions wait until the child and the style stacks are closed. name_person reloads the
  // people and clears name_edits, so edit must not be used after this call.
  if (commit) name_person(app, person.id, edit);
  if (open) show_person_photos(app, person.id);
}

void section(QuenloryApp& app, const char* title, const char* hint,
             const std::vector<PersonInfo>& list, const Palette& p) {
  // An empty group draws nothing, not even its title.
  if (list.empty()) return;
  const ImVec2 o = ImGui::GetCursorScreenPos();
  theme::paint_text(ImGui::GetWindowDrawList(), ImVec2(o.x, o.y + 4), Family::Semibold, 12.0f,
                    col(p.text_dim), title);
  if (hint) {
    const float tw = theme::text_size(Family::Semibold, 12.0f, title).x;
    theme::paint_text(ImGui::GetWindowDrawList(), ImVec2(o.x + tw + 10, o.y + 5),
                      Family::Proportional, 11.0f, col(p.text_faint), hint);
  }
  // Reserves the height of the painted title line, so that the cards start below it.
  ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, 24));
  const float width = ImGui::GetContentRegionAvail().x;
  // n cards need n * 168 plus n - 1 gaps of 12, which is why one gap is added to the width: 900
  // gives 912 / 180, so 5 cards taking 888. A narrow window still gets one per row.
  const int per_row = std::max(1, int((width + 12) / (168 + 12)));
  for (size_t i = 0; i < list.size(); ++i) {
    // Every card except the first of a row stays on the current line; with 5 per row, index 5
    // starts the second row.
    if (i % size_t(per_row)) ImGui::SameLine(0, 12);
    person_card(app, list[i], p);
  }
  ImGui::Dummy(ImVec2(0, 12));
}

}  // namespace

void show_people_view(QuenloryApp& app, const Palette& p) {
  if (!app.catalog) return;
  if (app.face_rx) {
    // Asks for another frame while a scan runs, so progress shows without any mouse or key input.
    app.request_repaint(0.2);
    poll_face_scan(app);
  }
  const bool on = app.catalog->people_grouping();
  // Reloads when nothing is loaded, when the edits no longer match the list, or when grouping is
  // off but people are still listed.
  if (!app.people || (on && app.name_edits.size() != app.people->size()) ||
      (!on && !app.people->empty()))
    reload_people(app);
  // Sections hold copies, so a click that reloads app.people during this frame does not invalidate
  // the cards still to be drawn.
  const Sections s = sections(*app.people);

  // Title row and the people bar, from the right edge leftwards.
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  theme::paint_text(dl, ImVec2(o.x, o.y + 1), Family::Semibold, 16.0f, col(p.text), "People");
  const float tw = theme::text_size(Family::Semibold, 16.0f, "People").x;
  theme::paint_text(dl, ImVec2(o.x + tw + 12, o.y + 4), Family::Proportional, 12.0f,
                    col(p.text_faint),
                    std::to_string(s.named.size()) + " named, " +
                        std::to_string(s.unnamed.size() + s.once.size()) + " without a name");
  const size_t ticked = app.people_selected.size();
  const std::string join = ticked < 2 ? std::string("Join") : "Join " + std::to_string(ticked);
  // The label says what a click will do, so it reads "Show" while the group is hidden.
  const std::string once = std::string(app.hide_seen_once ? "Show " : "Hide ") +
                           std::to_string(s.once.size()) + " seen once";
  std::string progress;
  // A count of 0 is the starting value set by start_face_scan, before the worker has reported a
  // total.
  if (app.face_progress)
    progress = app.face_progress->second == 0 ? std::string("Looking\xE2\x80\xA6")
                                              : std::to_string(app.face_progress->first) + " of " +
                                                    std::to_string(app.face_progress->second);
  // The row is drawn left to right but must end at the right edge, so its full width is added up
  // first. Each control below needs its matching term here, under the same condition, or the row
  // shifts.
  float w = theme::text_size(Family::Proportional, theme::kSmall, "Back to Grid").x + 29 + 8 +
            pill_width("Group people") + 24 + 8 + pill_width(join) + 8;
  if (on) w += pill_width("Look for new faces") + 8;
  if (!s.once.empty()) w += pill_width(once) + 8;
  if (!progress.empty()) w += theme::text_size(Family::Proportional, 11.0f, progress).x + 8;
  ImGui::SetCursorScreenPos(ImVec2(o.x + width - w, o.y));
  if (!progress.empty()) {
    const ImVec2 a = ImGui::GetCursorScreenPos();
    theme::paint_text(dl, ImVec2(a.x, a.y + 4), Family::Proportional, 11.0f, col(p.text_faint),
                      progress);
    // Takes up the space of the painted progress text, so SameLine places the next control after
    // it.
    ImGui::Dummy(theme::text_size(Family::Proportional, 11.0f, progress));
    ImGui::SameLine(0, 8);
  }
  if (!s.once.empty()) {
    if (widgets::pill_button(once, app.hide_seen_once, p).clicked)
      app.hide_seen_once = !app.hide_seen_once;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("People found in only one photo");
    ImGui::SameLine(0, 8);
  }
  ImGui::BeginDisabled(ticked < 2);
  if (widgets::pill_button(join, false, p).clicked) {
    std::vector<int64_t> ids;
    // Ids are gathered in the order of the list on screen, and at least two are ticked whenever
    // the button can be clicked.
    for (const PersonInfo& person : *app.people)
      if (app.people_selected.count(person.id)) ids.push_back(person.id);
    join_people(app, ids);
  }
  ImGui::EndDisabled();
  // The flag lets the tooltip explain the button while it is still disabled.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("Make one person of the selected groups");
  ImGui::SameLine(0, 8);
  if (on) {
    ImGui::BeginDisabled(app.face_rx.has_value());
    if (widgets::pill_button("Look for new faces", false, p).clicked) start_face_scan(app);
    ImGui::EndDisabled();
    ImGui::SameLine(0, 8);
  }
  // The checkbox changes a local copy; set_grouping stores the new value only when it is clicked.
  bool grouping = on;
  if (ImGui::Checkbox("Group people", &grouping)) set_grouping(app, grouping);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Finds faces and groups photos of the same person, on this computer only");
  ImGui::SameLine(0, 8);
  if (widgets::icon_pill_button(uint8_t(icons::Icon::ArrowLeft), "Back to Grid", false, false, p)
          .clicked)
    app.screen = kLibrary;
  ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + 26 + 12));

  if (!on) {
    if (note_card("Grouping people is off",
                  "It is off unless you switch it on. It finds faces and groups photos of the same "
                  "person, on this computer only.",
                  "Turn it on", p))
      turn_grouping_on(app);
    return;
  }
  if (app.people->empty()) {
    // While a scan is running the card has no button.
    if (note_card("No faces yet", "Faces are found and compared on this computer only.",
                  app.face_rx ? nullptr : "Look for faces", p))
      start_face_scan(app);
    return;
  }
  // The sections sit in their own child, so they scroll while the title row stays in place.
  ImGui::BeginChild("people", ImVec2(0, 0), false);
  section(app, "Named", nullptr, s.named, p);
  section(app, "Who is this?", "Type a name, or select and join with a person above.", s.unnamed,
          p);
  if (!app.hide_seen_once)
    section(app, "Seen once", "Name them, or join one with a person above.", s.once, p);
  ImGui::EndChild();
}

}  // namespace quenlory::people_ui
