// The library sidebar: collection rows with counts, People, Duplicates,
// Trash, the albums heading and the folders; and the tool bar of the header.
#include <algorithm>

#include "ui/app/app.h"
#include "ui/dialogs/albums/album_dialog.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/library/library.h"
#include "ui/screens/library/library_layout.h"
#include "ui/screens/library/library_tree.h"

namespace quenlory::library {
namespace {

using theme::col;
using theme::Family;
using K = LibraryScope::Kind;

void heading(const char* text, const Palette& p) {
  theme::label(Family::Semibold, 10.5f, col(p.text_faint), text);
}

// The kind alone is not enough: two albums share a kind and differ in id.
bool same_scope(const LibraryScope& a, const LibraryScope& b) {
  return a.kind == b.kind && a.text == b.text && a.subfolders == b.subfolders && a.id == b.id;
}

}  // namespace

// A missing count draws no number, while a count of 0 draws "0". The name doubles as the ImGui id,
// so callers with possibly equal names must push an id of their own, as the album loop does.
bool sidebar_row(icons::Icon icon, std::string_view name, std::optional<int64_t> count,
                 bool selected, const Palette& p) {
  // ImGui does not accept an invisible button of zero width, hence the floor of 1.
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + w, a.y + 24);
  // A string_view need not end in a zero byte, so both ends are passed.
  ImGui::PushID(name.data(), name.data() + name.size());
  const bool clicked = ImGui::InvisibleButton("row", ImVec2(w, 24));
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Selection wins over hover, and a fully clear fill skips the rectangle altogether.
  const Rgba fill = selected ? p.accent_tint : (hovered ? p.bg_hover : Rgba{0, 0, 0, 0});
  if (fill.r || fill.g || fill.b || fill.a) dl->AddRectFilled(a, b, col(fill), 4.0f);
  const float cy = (a.y + b.y) * 0.5f;
  const ImU32 ic = col(selected ? p.accent : p.text_faint);
  icons::paint_icon(dl, ImVec2(a.x + 14 - 6.25f, cy - 6.25f), ImVec2(a.x + 14 + 6.25f, cy + 6.25f),
                    icon, ic);
  const ImVec2 ns = theme::text_size(Family::Proportional, 12.0f, name);
  theme::paint_text(dl, ImVec2(a.x + 26, cy - ns.y * 0.5f), Family::Proportional, 12.0f,
                    col(selected ? p.text : p.text_dim), name);
  // The number is right-aligned 8 px from the row's edge, so its width has to be measured first.
  // It shares the icon's colour and turns to the accent when the row is selected.
  if (count) {
    const std::string n = std::to_string(*count);
    const ImVec2 cs = theme::text_size(Family::Proportional, 11.0f, n);
    theme::paint_text(dl, ImVec2(b.x - 8 - cs.x, cy - cs.y * 0.5f), Family::Proportional, 11.0f, ic,
                      n);
  }
  return clicked;
}

void sidebar(QuenloryApp& app, const Palette& p) {
  heading("LIBRARY", p);
  ImGui::Dummy(ImVec2(1, 4));
  const LibraryCounts& c = app.counts;
  struct Row {
    const char* name;
    icons::Icon icon;
    K kind;
    int64_t count;
  };
  const Row rows[] = {
      {"All photos", icons::Icon::Picture, K::All, c.all},
      {"Recently added", icons::Icon::Clock, K::Recent, c.recent},
      {"Last import", icons::Icon::Import, K::LastImport, c.last_import},
      {"Favorites", icons::Icon::Heart, K::Favorites, c.favorites},
      {"Edited", icons::Icon::Sliders, K::Edited, c.edited},
      {"On this day", icons::Icon::Calendar, K::OnThisDay, c.on_this_day},
  };
  // Opening People or Duplicates changes the screen but leaves the query's scope as it was.
  // Without this test the last collection would stay lit beside them.
  const bool on_library = app.screen == kLibrary;
  for (const Row& r : rows) {
    const LibraryScope scope = LibraryScope::of(r.kind);
    if (sidebar_row(r.icon, r.name, r.count, on_library && same_scope(app.query.scope, scope), p))
      set_scope(app, scope);
  }
  library_tree::show_date_tree(app, p);
  const bool on_people = app.screen == kPeople;
  // These two rows switch the screen, whereas the collection, Trash and album rows change the
  // scope through set_scope.
  if (sidebar_row(icons::Icon::People, "People", std::nullopt, on_people, p)) app.screen = kPeople;
  if (sidebar_row(icons::Icon::Copy, "Duplicates", std::nullopt,
                  !on_people && app.screen == kDuplicates, p))
    app.screen = kDuplicates;
  if (sidebar_row(icons::Icon::Trash, "Trash", c.trash, app.query.scope.kind == K::Trash, p))
    set_scope(app, LibraryScope::of(K::Trash));
  ImGui::Dummy(ImVec2(1, 14));
  heading("ALBUMS", p);
  {  // The two add buttons at the right end of the heading row, the smart one outermost.
    // Two 17 px buttons and the 4 px gap between them make 38, so the first starts 38 px before
    // the right edge of the content.
    ImGui::SameLine(ImGui::GetContentRegionMax().x - 2 * 17.0f - 4.0f);
    const auto hint_button = [&](icons::Icon icon, const char* hint) {
      const bool clicked =
          icons::icon_button(icon, col(p.text_faint), false, col(p.accent), col(p.bg_hover), 11.0f)
              .clicked;
      // The hover test refers to the last item submitted, so it must directly follow the icon
      // button.
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hint);
      return clicked;
    };
    // The last argument tells the dialog whether photos are selected; the smart album button
    // passes false whatever the selection.
    if (hint_button(icons::Icon::Plus, "New Album"))
      album_ui::new_album_dialog(app, false, !app.selected_ids.empty());
    ImGui::SameLine(0, 4);
    if (hint_button(icons::Icon::Sparkle, "New Smart Album"))
      album_ui::new_album_dialog(app, true, false);
  }
  ImGui::Dummy(ImVec2(1, 3));
  // The loop runs over a copy because a click calls set_scope in the middle of it. The rows and
  // their names then stay valid whatever happens to the app's own list; the folder tree below is
  // copied in the same way.
  const std::vector<AlbumInfo> albums = app.albums;
  if (albums.empty()) {
    theme::label(Family::Proportional, 11.0f, col(p.text_faint),
                 "No albums yet. + makes an album, the sparkles a smart album.",
                 ImGui::GetContentRegionAvail().x);
  }
  for (const AlbumInfo& a : albums) {
    // Two albums may bear the same name, and the row's id comes from the name, so the album's id
    // keeps their clicks apart.
    ImGui::PushID(int(a.id));
    const LibraryScope scope = LibraryScope::album(a.id);
    if (sidebar_row(icons::Icon::Picture, a.name, a.count, same_scope(app.query.scope, scope), p))
      set_scope(app, scope);
    ImGui::PopID();
  }
  ImGui::Dummy(ImVec2(1, 14));
  heading("FOLDERS", p);
  ImGui::Dummy(ImVec2(1, 4));
  const std::vector<FolderTree> tree = app.folder_tree;
  library_tree::folder_rows(app, tree, 0, p);
}

// Lays the controls out from right to left. rc is the right end on the middle line, and x is the
// left edge of the control placed last, so a new control must first subtract its own width and
// gap. Changing one width shifts everything to its left.
void toolbar(QuenloryApp& app, const Palette& p, ImVec2 rc) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // The width has to be known before the pill is drawn, so it is worked out from the text and the
  // padding on both sides.
  const auto pill_w = [&](const char* t) {
    return theme::text_size(Family::Proportional, theme::kSmall, t).x + style.FramePadding.x * 2;
  };
  const char* sort = sort_label(app.query.sort);
  // The label changes with the sort order, so this width does too, and the controls to its left
  // move with it.
  const float sort_w = theme::text_size(Family::Proportional, theme::kSmall, sort).x + 27.0f;
  constexpr float kGap = 6.0f;
  float x = rc.x - sort_w;
  ImGui::SetCursorScreenPos(ImVec2(x, rc.y - 11));
  if (widgets::icon_pill_button(icons::kNoIcon, sort, true, false, p).clicked) step_sort(app);
  x -= 18.0f + 2.0f;
  ImGui::SetCursorScreenPos(ImVec2(x, rc.y - 9));
  if (icons::icon_button(icons::Icon::Sort, theme::col(p.text_dim), false, theme::col(p.accent),
                         theme::col(p.bg_hover), 12.0f)
          .clicked)
    flip_direction(app);
  x -= 4.0f;
  struct Pill {
    const char* text;
    int which;
  };
  // Placed in list order while x moves left, so Grid ends up rightmost and Loupe leftmost of the
  // three.
  for (const Pill& pill : {Pill{"Grid", 0}, Pill{"Compare", 1}, Pill{"Loupe", 2}}) {
    x -= pill_w(pill.text) + 4.0f;
    const float h = std::max(22.0f, theme::kSmall + 8.0f);
    ImGui::SetCursorScreenPos(ImVec2(x, rc.y - h * 0.5f));
    // Grid is drawn lit because this is the grid's own toolbar, and pressing it does nothing.
    // Loupe needs an active photo and is ignored without one.
    if (widgets::pill_button(pill.text, pill.which == 0, p).clicked) {
      if (pill.which == 1) app.screen = kCompare;
      if (pill.which == 2 && app.active_photo) {
        app.screen = kEdit;
        app.ensure_active_loaded();
      }
    }
  }
  x -= kGap + 72.0f;
  // Size slider.
  const ImVec2 a(x, rc.y - 8), b(x + 72, rc.y + 8);
  ImGui::SetCursorScreenPos(a);
  ImGui::InvisibleButton("size-slider", ImVec2(72, 16));
  // The active state holds for the whole drag, even when the pointer leaves the 72 px strip; the
  // click test covers the press itself.
  if (ImGui::IsItemActive() || ImGui::IsItemClicked())
    app.thumb_size = thumb_size_at(ImGui::GetIO().MousePos.x, a.x, b.x);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Computed after the drag is handled, so the knob follows in the same frame. Sizes from 80 to
  // 320 map to 0 to 1: at 200, k is 0.5 and the knob sits 36 px along. Sizes beyond the range stay
  // at an end.
  const float k = std::clamp((app.thumb_size - 80.0f) / 240.0f, 0.0f, 1.0f);
  const float xk = a.x + 72 * k;
  dl->AddRectFilled(ImVec2(a.x, rc.y - 1.5f), ImVec2(b.x, rc.y + 1.5f), col(p.slider_track), 2.0f);
  dl->AddRectFilled(ImVec2(a.x, rc.y - 1.5f), ImVec2(xk, rc.y + 1.5f), col(p.accent), 2.0f);
  dl->AddCircleFilled(ImVec2(xk, rc.y), 4.5f, col(p.knob));
  x -= kGap + pill_w("Lightroom import") + 4.0f;
  ImGui::SetCursorScreenPos(ImVec2(x, rc.y - std::max(22.0f, theme::kSmall + 8.0f) * 0.5f));
  if (widgets::pill_button("Lightroom import", false, p).clicked) app.import_lightroom_dialog();
}

}  // namespace quenlory::library
