// Drawing of the duplicates screen: header, progress, groups with their
// tiles and buttons; the requests they fill are carried out after drawing.
#include "ui/screens/duplicates/dup_view.h"

#include <algorithm>
#include <cstdio>

#include "ui/kit/icons.h"
#include "ui/kit/texture_id.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/duplicates/dup_state.h"

namespace quenlory::dup_ui {

namespace {

using theme::col;
using theme::Family;

// Draws the duplicates screen from the search state and carries out its clicks once drawing is
// done. show_duplicates_view polls the search, starts one when needed, filters the groups and
// draws the header and then the body, where group_box lays out the tiles. Buttons that would erase
// groups or leave the screen just fill in a Requests, because the drawing loops walk pointers into
// the group list. Keep marks and the filter pill are changed at once.
struct Requests {
  std::optional<std::pair<std::vector<DupKey>, std::vector<int64_t>>> trash;
  std::optional<DupGroup> compare;
  std::optional<DupKey> keep_all;
  bool back = false;
};

// Gives the width a pill will take before it is drawn, so that a row of pills can be placed to end
// at the right edge.
float pill_width(std::string_view text) {
  return theme::text_size(Family::Proportional, theme::kSmall, text).x +
         ImGui::GetStyle().FramePadding.x * 2 + 2;
}

void message_card(std::string_view title, std::string_view text, const Palette& p) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, theme::col4(p.bg_panel));
  ImGui::PushStyleColor(ImGuiCol_Border, theme::col4(p.line));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(28, 28));
  ImGui::BeginChild("card", ImVec2(0, 110), true, ImGuiWindowFlags_AlwaysUseWindowPadding);
  theme::label(Family::Semibold, 14.0f, col(p.text), title);
  theme::label(Family::Proportional, 12.0f, col(p.text_dim), text);
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
}

// Splits at both kinds of slash and drops empty parts, so "/a/b/c/" gives "b / c", "/a" gives "a"
// and "/" gives an empty text.
std::string folder_tail(const std::string& folder) {
  std::vector<std::string> parts;
  std::string cur;
  for (char ch : folder) {
    if (ch == '/' || ch == '\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  if (parts.empty()) return {};
  if (parts.size() == 1) return parts[0];
  return parts[parts.size() - 2] + " / " + parts.back();
}

void tile(QuenloryApp& app, const DupGroup& g, const Photo& ph, const Palette& p) {
  const DupKey key = key_of(g);
  const auto marks = app.dups.keep.find(key);
  // A photo without a mark counts as going to Trash, and the frame, tint, badge and tooltip below
  // all follow from this flag.
  const bool kept = marks != app.dups.keep.end() && marks->second.count(ph.id);
  ImGui::PushID(int(ph.id));
  const ImVec2 a = ImGui::GetCursorScreenPos();
  // The invisible button takes the tile's place in the layout and its clicks; the rest is painted
  // over the same rectangle and takes no input.
  const bool clicked = ImGui::InvisibleButton("tile", ImVec2(186, 180));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 b(a.x + 186, a.y + 180);
  dl->AddRectFilled(a, b, col(p.bg_control), 5.0f);
  dl->AddRect(a, b, col(kept ? p.accent : p.line), 5.0f, 0, kept ? 2.0f : 1.0f);
  if (auto t = app.thumb_textures.find(ph.id); t != app.thumb_textures.end()) {
    const GpuTex& tex = t->second;
    // Fits the picture into 172 by 112 and keeps its shape. A 344 by 168 texture gives the smaller
    // of 0.5 and 0.67, so it is drawn 172 by 84, starting 4 right of and 18 below the tile's
    // corner. The lower bound of 1 avoids dividing by zero.
    const float s =
        std::min(172.0f / float(std::max(tex.width, 1u)), 112.0f / float(std::max(tex.height, 1u)));
    const float w = float(tex.width) * s, h = float(tex.height) * s;
    const ImVec2 p0(a.x + (180 - w) / 2, a.y + (120 - h) / 2);
    dl->AddImage(widgets::texture_id(tex), p0, ImVec2(p0.x + w, p0.y + h), ImVec2(0, 0),
                 ImVec2(1, 1), kept ? IM_COL32_WHITE : IM_COL32(0x96, 0x96, 0x96, 255));
  } else {
    // Reached on each frame the tile is drawn until the texture is in the map; the image then
    // shows on a later frame.
    app.request_thumb(ph.id, ph.path);
  }
  const float bw = kept ? 44.0f : 58.0f;
  const ImVec2 b0(a.x + 6, a.y + 6), b1(a.x + 6 + bw, a.y + 24);
  dl->AddRectFilled(b0, b1, kept ? col(p.accent) : IM_COL32(13, 13, 13, 210), 3.0f);
  const char* badge = kept ? "\xE2\x9C\x94 Keep" : "To Trash";
  const ImVec2 bs = theme::text_size(Family::Proportional, 10.0f, badge);
  theme::paint_text(dl, ImVec2(b0.x + (bw - bs.x) / 2, b0.y + (18 - bs.y) / 2),
                    Family::Proportional, 10.0f, kept ? IM_COL32_WHITE : col(p.text), badge);
  std::string line1 = ph.name + "  ";
  for (int i = 0; i < ph.rating; ++i) line1 += "\xE2\x98\x85";
  char line2[160];
  // snprintf cuts the text to the buffer and ends it properly. Sizes are in decimal megabytes, so
  // 2500000 bytes read as 2.5 MB.
  std::snprintf(line2, sizeof line2, "%u\xC3\x97%u \xC2\xB7 %.1f MB%s%s", ph.width, ph.height,
                double(ph.bytes) / 1e6, ph.edited ? ", edited" : "",
                ph.id == g.best ? ", best" : "");
  const struct {
    std::string text;
    float size, y;
    Rgba colour;
  } lines[] = {{line1, 11.0f, 12, p.text},
               {line2, 10.0f, 30, p.text_faint},
               {folder_tail(ph.folder), 10.0f, 46, p.text_faint}};
  for (const auto& l : lines) {
    const ImVec2 s = theme::text_size(Family::Proportional, l.size, l.text);
    // Long names and folders are cut at the tile's edge. Passing true also keeps the current clip,
    // so a tile scrolled half out of view does not paint outside the list.
    dl->PushClipRect(a, b, true);
    theme::paint_text(dl, ImVec2(a.x + 8, a.y + 120 + l.y - s.y / 2), Family::Proportional, l.size,
                      col(l.colour), l.text);
    dl->PopClipRect();
  }
  if (hovered)
    ImGui::SetTooltip("%s",
                      kept ? "Kept. Click to move it to Trash" : "Goes to Trash. Click to keep it");
  // The mark changes after the tile is painted, so the new look shows on the next frame.
  if (clicked) toggle_keep(app.dups.keep, key, ph.id);
  ImGui::PopID();
}

void group_box(QuenloryApp& app, const DupGroup& g, Requests& req, const Palette& p) {
  const DupKey key = key_of(g);
  const auto marks = app.dups.keep.find(key);
  const size_t kept = marks == app.dups.keep.end() ? 0 : marks->second.size();
  // A look-alike group and a same-file group can share their first id, so the kind is part of the
  // ImGui id: first id 7 gives 15 and 14.
  ImGui::PushID(int(key.first * 2 + key.kind));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, theme::col4(p.bg_panel));
  ImGui::PushStyleColor(ImGuiCol_Border, theme::col4(p.line_control));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 12));
  const float width = ImGui::GetContentRegionAvail().x;
  // Takes off 24 of padding and adds back one gap of 8, since the last tile in a row needs none. A
  // width of 800 gives 784 / 194, so 4 tiles; a very narrow window still gets 1.
  const int per_row = std::max(1, int((width - 24 + 8) / (186 + 8)));
  const int rows = (int(g.ids.size()) + per_row - 1) / per_row;
  // The height must be known before the tiles are drawn: padding 24, heading 30, 6 spare and 188 a
  // row, so two rows make 436.
  ImGui::BeginChild("group", ImVec2(0, 24 + 30 + 6 + float(rows) * 188), true,
                    ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float inner = ImGui::GetContentRegionAvail().x;
  theme::paint_text(ImGui::GetWindowDrawList(), ImVec2(o.x, o.y + 4), Family::Semibold, 12.5f,
                    col(p.text), g.near ? "Look alike" : "Same file");
  const float kw = theme::text_size(Family::Semibold, 12.5f, g.near ? "Look alike" : "Same file").x;
  theme::paint_text(ImGui::GetWindowDrawList(), ImVec2(o.x + kw + 10, o.y + 5),
                    Family::Proportional, 11.0f, col(p.text_faint),
                    std::to_string(g.ids.size()) + " photos, keeping " + std::to_string(kept));
  const std::vector<int64_t> out = to_trash({&g}, app.dups.keep);
  const std::string move = "Move " + std::to_string(out.size()) + " to Trash";
  // The width is summed first so the buttons end at the inner right edge; the Move button counts
  // only when there is something to move.
  float w = pill_width("Keep all") + 6 + pill_width("Compare");
  if (!out.empty()) w += pill_width(move) + 6;
  ImGui::SetCursorScreenPos(ImVec2(o.x + inner - w, o.y));
  if (!out.empty()) {
    if (widgets::pill_button(move, false, p).clicked)
      req.trash = std::make_pair(std::vector<DupKey>{key}, out);
    ImGui::SameLine(0, 6);
  }
  if (widgets::pill_button("Keep all", false, p).clicked) req.keep_all = key;
  ImGui::SameLine(0, 6);
  // The whole group is copied, so the request does not depend on the group list once other
  // requests have run.
  if (widgets::pill_button("Compare", false, p).clicked) req.compare = g;
  ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + 30));
  int n = 0;
  for (int64_t id : g.ids) {
    auto it = app.dups.photos.find(id);
    // An id without a photo record is passed over and not counted in n, so it leaves no hole in
    // the row.
    if (it == app.dups.photos.end()) continue;
    if (n % per_row) ImGui::SameLine(0, 8);
    tile(app, g, it->second, p);
    ++n;
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
  ImGui::PopID();
  ImGui::Dummy(ImVec2(0, 2));
}

}  // namespace

void show_duplicates_view(QuenloryApp& app, const Palette& p) {
  DupState& st = app.dups;
  // Polling first lets a reply that has just come in be drawn in this same frame.
  st.poll();
  const std::string path = app.catalog ? app.catalog->path.string() : std::string();
  const uint64_t count = uint64_t(std::max<int64_t>(app.counts.all, 0));
  // Searches again when the library count differs from the one last searched, or when there is no
  // result, no running search and no error. The error test matters: without it a failed search
  // would start anew on each frame. After an error, Look again is the way to retry.
  if (app.catalog &&
      ((st.groups && st.library_size != count) || (!st.groups && !st.receiver && !st.error)))
    st.start(path, count, app.running);
  // Asks for more frames while the search runs, so the progress moves and the reply is picked up
  // without any input.
  if (st.receiver) app.request_repaint(0.12);

  std::vector<const DupGroup*> shown_groups;
  if (st.groups) shown_groups = shown(*st.groups, st.filter);
  // The Move button in the header works on these drawn groups only, while the group count beside
  // the title covers all that pass the filter.
  const std::vector<const DupGroup*> drawn(
      shown_groups.begin(),
      shown_groups.begin() + long(std::min(shown_groups.size(), kMostGroups)));
  const std::vector<int64_t> trash = to_trash(drawn, st.keep);
  Requests req;

  // Header.
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  theme::paint_text(dl, ImVec2(o.x, o.y + 1), Family::Semibold, 16.0f, col(p.text), "Duplicates");
  if (st.groups) {
    const float tw = theme::text_size(Family::Semibold, 16.0f, "Duplicates").x;
    theme::paint_text(dl, ImVec2(o.x + tw + 12, o.y + 4), Family::Proportional, 12.0f,
                      col(p.text_faint),
                      std::to_string(shown_groups.size()) + " groups, " +
                          std::to_string(trash.size()) + " to let go");
  }
  const std::string move_all = "Move " + std::to_string(trash.size()) + " to Trash";
  const char* pills[] = {"Look alike", "Same file", "All"};
  const uint8_t pill_value[] = {1, 0, 2};
  // This sum has to follow the buttons and gaps drawn below; a button added there needs its width
  // here, or the row runs past the right edge.
  float w = theme::text_size(Family::Proportional, theme::kSmall, "Back to Grid").x + 29 + 6 +
            pill_width("Look again") + 12;
  if (!trash.empty()) w += pill_width(move_all) + 10 + 6;
  for (const char* pl : pills) w += pill_width(pl) + 4;
  ImGui::SetCursorScreenPos(ImVec2(o.x + width - w, o.y));
  if (widgets::icon_pill_button(uint8_t(icons::Icon::ArrowLeft), "Back to Grid", false, false, p)
          .clicked)
    req.back = true;
  if (!trash.empty()) {
    ImGui::SameLine(0, 6);
    if (widgets::primary_icon_button(icons::kNoIcon, move_all, p).clicked) {
      std::vector<DupKey> keys;
      // The keys come from the same groups the trash list was built from, because move_to_trash
      // drops groups by key.
      for (const DupGroup* g : drawn) keys.push_back(key_of(*g));
      req.trash = std::make_pair(std::move(keys), trash);
    }
  }
  ImGui::SameLine(0, 6);
  bool again = widgets::pill_button("Look again", false, p).clicked;
  ImGui::SameLine(0, 12);
  for (int i = 0; i < 3; ++i) {
    if (i) ImGui::SameLine(0, 4);
    // The groups were filtered before this point, so a new choice takes effect on the next frame.
    if (widgets::pill_button(pills[i], st.filter == pill_value[i], p).clicked)
      st.filter = pill_value[i];
  }
  ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + 26 + 12));

  // Body.
  if (st.error) {
    message_card("The search did not work", *st.error, p);
  } else if (!st.groups) {
    // The worker stores the total once it has its list of photos to hash; until then it reads 0
    // and the card says that files are being checked.
    const uint64_t total = st.to_hash->load(), done = st.hashed->load();
    message_card("Comparing photos\xE2\x80\xA6",
                 total == 0 ? std::string("Checking files")
                            : "Looking at pictures: " + std::to_string(done) + " of " +
                                  std::to_string(total),
                 p);
  } else if (!shown_groups.empty()) {
    ImGui::BeginChild("groups", ImVec2(0, 0), false);
    for (const DupGroup* g : drawn) group_box(app, *g, req, p);
    if (shown_groups.size() > kMostGroups)
      theme::label(Family::Proportional, 11.0f, col(p.text_faint),
                   "The first 200 groups are shown. Move these, then look again.");
    ImGui::EndChild();
  } else {
    message_card("No duplicates",
                 st.groups->empty() ? "Every photo here is different." : "None of this kind.", p);
  }

  // From here the group list may change, since nothing below reads the pointers in shown_groups or
  // drawn. The new search goes last because start replaces the whole state.
  if (req.trash) move_to_trash(app, req.trash->first, req.trash->second);
  if (req.compare) compare_group(app, *req.compare);
  if (req.keep_all) keep_all(st, *req.keep_all);
  if (req.back) app.screen = kLibrary;
  if (again) st.start(path, count, app.running);
}

}  // namespace quenlory::dup_ui
