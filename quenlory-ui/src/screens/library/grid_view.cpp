// The library grid: the rows in view as cards with thumbnail, badges, marks,
// caption and stars; clicks are collected and applied after the scroll area.
#include <algorithm>
#include <cmath>

#include "codecs/video.h"
#include "ui/app/app.h"
#include "ui/dialogs/sync/photo_menu.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/library/library.h"
#include "ui/screens/library/library_layout.h"

namespace quenlory::photo_meta {

// Draws the photo grid frame by frame and records what the mouse did to it. show_grid works out
// one geometry for the frame, calls card for the cells in the visible rows, then passes the
// collected GridClicks to apply_clicks. A card reads the app but writes its clicks, thumbnail
// requests and drawn ids into GridClicks, so app.photos stays unchanged while the loop holds
// references into it. The label table, its lookup and the corner marks sit in photo_meta, outside
// the grid's own namespace.
const LabelColour kLabels[5] = {
    {"red", {0xD9, 0x53, 0x4F, 255}},    {"yellow", {0xD9, 0xA7, 0x38, 255}},
    {"green", {0x4D, 0xA8, 0x6B, 255}},  {"blue", {0x4A, 0x89, 0xDC, 255}},
    {"purple", {0x9B, 0x6B, 0xCC, 255}},
};

// The match is exact and case-sensitive; a name outside the table gives nullopt, and
// paint_card_marks then leaves out the dot.
std::optional<Rgba> label_colour(std::string_view name) {
  for (const LabelColour& l : kLabels)
    if (name == l.name) return l.colour;
  return std::nullopt;
}

void paint_card_marks(ImDrawList* dl, ImVec2 box_min, ImVec2 box_max, const Photo& photo,
                      const Palette& p) {
  // Centre of the next free slot, starting in the top right corner. A painted mark moves it 18
  // points left, so a missing mark leaves no gap: with box_max.x at 200 a label sits at 188 and
  // the heart at 170, but without a label the heart takes 188.
  ImVec2 c(box_max.x - 12, box_min.y + 13);
  // Captures c by reference, because painting a mark also has to advance the slot. The dark
  // translucent disc keeps the icon readable on a bright picture.
  const auto disc = [&](icons::Icon icon, Rgba colour) {
    dl->AddCircleFilled(c, 8.0f, IM_COL32(0x0C, 0x0C, 0x0C, 0xBE));
    icons::paint_icon(dl, ImVec2(c.x - 5, c.y - 5), ImVec2(c.x + 5, c.y + 5), icon,
                      theme::col(colour));
    c.x -= 18;
  };
  if (auto colour = label_colour(photo.label)) {
    dl->AddCircleFilled(c, 5.0f, theme::col(*colour));
    c.x -= 18;
  }
  if (photo.favorite) disc(icons::Icon::Heart, p.danger);
  // Both tests read the same field, so at most one of the two flag marks is painted.
  if (photo.flag == PickFlag::Pick) disc(icons::Icon::Flag, p.green);
  if (photo.flag == PickFlag::Reject) disc(icons::Icon::Cross, p.danger);
}

}  // namespace quenlory::photo_meta

namespace quenlory::library_grid {
namespace {

using theme::col;
using theme::Family;

bool ffmpeg_found() {
  // The static runs the check on the first call and keeps the answer for the life of the process.
  // Cards ask on each frame, so the check must not be repeated there.
  static const bool found = video::ffmpeg_available();
  return found;
}

void badge(ImDrawList* dl, ImVec2 a, float w, ImU32 fill, ImU32 fg, const std::string& text) {
  const ImVec2 b(a.x + w, a.y + 16);
  dl->AddRectFilled(a, b, fill, 3.0f);
  // The width is fixed by the caller and the text is centred by its measured size. Text wider than
  // w gives a negative offset and sticks out equally on both sides.
  const ImVec2 ts = theme::text_size(Family::Proportional, 9.5f, text);
  theme::paint_text(dl, ImVec2(a.x + (w - ts.x) * 0.5f, a.y + (16 - ts.y) * 0.5f),
                    Family::Proportional, 9.5f, fg, text);
}

// Fills the rounded box [a, b] except the inner box [i0, i1], which the
// caller covers next; the strips reach one point into it so no seam shows.
void paint_around(ImDrawList* dl, ImVec2 a, ImVec2 b, ImVec2 i0, ImVec2 i1, ImU32 fill,
                  float rounding) {
  // A strip is drawn only where the inner box leaves a gap. Top and bottom strips span the full
  // width and carry the rounded corners; the side strips fill just the height between them.
  if (i0.y > a.y)
    dl->AddRectFilled(a, ImVec2(b.x, i0.y + 1), fill, rounding, ImDrawFlags_RoundCornersTop);
  if (b.y > i1.y)
    dl->AddRectFilled(ImVec2(a.x, i1.y - 1), b, fill, rounding, ImDrawFlags_RoundCornersBottom);
  if (i0.x > a.x) dl->AddRectFilled(ImVec2(a.x, i0.y), ImVec2(i0.x + 1, i1.y), fill);
  if (b.x > i1.x) dl->AddRectFilled(ImVec2(i1.x - 1, i0.y), ImVec2(b.x, i1.y), fill);
}

void card(QuenloryApp& app, const Photo& ph, const Geometry& g, const Palette& p, GridClicks& out) {
  // The button below has the same label on every card, so the photo id on the ID stack is what
  // tells the cards apart.
  ImGui::PushID(static_cast<int>(ph.id));
  const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + g.card_w, a.y + g.card_h);
  ImGui::InvisibleButton("card", ImVec2(g.card_w, g.card_h));
  // Hover and click queries refer to the last submitted item, so they have to follow the button
  // before another item is added.
  const bool hovered = ImGui::IsItemHovered();
  // The second press of a double click also counts as a click on the item. Testing the double
  // click first keeps that press from rating or selecting as well, even over the stars.
  if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    out.double_clicked = ph.id;
  } else if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    // The optional is tested, not the number: a result of 0 is a real click that clears the
    // rating.
    if (auto stars = star_click(m.x, m.y, b.x, b.y, ph.rating)) {
      out.star = {ph.id, *stars};
    } else {
      out.clicked = ph.id;
      // The modifier keys are stored with the click, since it is acted on only after the whole
      // grid is drawn.
      out.command = ImGui::GetIO().KeyCtrl;
      out.shift = ImGui::GetIO().KeyShift;
    }
  }
  sync::photo_context_menu(ph.id, app.edit_clipboard.has_value(), app.selected_ids.size(),
                           out.action);
  ImGui::PopID();
  // The active photo is outlined as selected even when selected_ids does not contain it.
  const bool selected = app.active_photo == ph.id || app.selected_ids.count(ph.id);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The picture area is inset by 6 points and ends at thumb_h; the 26 points below it hold the
  // caption and the stars.
  const ImVec2 t0(a.x + 6, a.y + 6), t1(b.x - 6, a.y + g.thumb_h);
  const auto tex = app.thumb_textures.find(ph.id);
  if (tex != app.thumb_textures.end()) {
    // A texture size of 0 is raised to 1 so the scale below does not divide by zero.
    const float tw = float(std::max(tex->second.width, 1u)),
                th = float(std::max(tex->second.height, 1u));
    // The smaller ratio fits the whole picture inside the area. A card 200 wide has an area of 188
    // by 126, so a 300 by 200 picture gets min(0.627, 0.63) and is drawn about 188 by 125. Small
    // pictures are scaled up the same way.
    const float s = std::min((t1.x - t0.x) / tw, (t1.y - t0.y) / th);
    const ImVec2 c((t0.x + t1.x) * 0.5f, (t0.y + t1.y) * 0.5f);
    const ImVec2 i0(c.x - tw * s * 0.5f, c.y - th * s * 0.5f),
        i1(c.x + tw * s * 0.5f, c.y + th * s * 0.5f);
    // The software renderer pays for every layer of every pixel: fill only
    // what the picture leaves uncovered.
    paint_around(dl, a, b, t0, t1, col(p.bg_panel), 4.0f);
    paint_around(dl, t0, t1, i0, i1, col(p.bg_deep), 2.0f);
    dl->AddImage(reinterpret_cast<ImTextureID>(intptr_t(tex->second.texture.gl_name())), i0, i1);
    // Reported so that apply_clicks can touch these ids in thumb_lru, which keeps thumbnails on
    // screen recently used.
    out.drawn.push_back(ph.id);
  } else {
    dl->AddRectFilled(a, b, col(p.bg_panel), 4.0f);
    dl->AddRectFilled(t0, t1, col(p.bg_deep), 2.0f);
    // A video without ffmpeg shows a note and queues no thumbnail request.
    if (ph.kind == PhotoKind::Video && !ffmpeg_found()) {
      const char* t = "Video needs ffmpeg";
      const ImVec2 ts = theme::text_size(Family::Proportional, 11.0f, t);
      theme::paint_text(dl, ImVec2((t0.x + t1.x - ts.x) * 0.5f, (t0.y + t1.y - ts.y) * 0.5f),
                        Family::Proportional, 11.0f, col(p.text_faint), t);
    } else {
      // Queued again on each frame until a texture for this id turns up, so request_thumb gets the
      // same id repeatedly.
      out.requests.emplace_back(ph.id, ph.path);
    }
  }
  if (selected)
    dl->AddRect(a, b, col(p.accent), 4.0f, 0, 2.0f);
  else
    dl->AddRect(a, b, col(hovered ? p.line_strong : p.line), 4.0f, 0, 1.0f);
  std::string ext = ph.ext;
  // The cast keeps bytes above 127 from reaching toupper as negative values, for which its
  // behaviour is undefined.
  for (char& ch : ext) ch = char(std::toupper(uint8_t(ch)));
  const ImVec2 b0(t0.x + 5, t0.y + 5);
  badge(dl, b0, 32, IM_COL32(0x0D, 0x0D, 0x0D, 0xCD), IM_COL32(0xEE, 0xEE, 0xEE, 0xFF), ext);
  std::string second;
  // A copy's name takes precedence over the stack count. The count appears only while stacks are
  // collapsed, for example ×3, and falls back to 1 when the stack has no entry in stack_sizes.
  if (ph.copy_of) {
    second = ph.copy_name;
  } else if (ph.stack && !app.query.expand_stacks) {
    auto it = app.stack_sizes.find(*ph.stack);
    second = "\xC3\x97" + std::to_string(it != app.stack_sizes.end() ? it->second : 1);
  }
  // The offset of 36 is the first badge's width of 32 plus a gap of 4.
  if (!second.empty())
    badge(dl, ImVec2(b0.x + 36, b0.y), 44, col(p.accent), IM_COL32_WHITE, second);
  photo_meta::paint_card_marks(dl, t0, t1, ph, p);
  const std::string name = caption(ph.name, g.card_w);
  const ImVec2 ns = theme::text_size(Family::Proportional, 11.0f, name);
  theme::paint_text(dl, ImVec2(a.x + 8, b.y - 12 - ns.y * 0.5f), Family::Proportional, 11.0f,
                    col(p.text_dim), name);
  widgets::paint_star_row(dl, ph.rating, col(p.text), col(p.mark_off), b.x - 8, b.y - 12, 9.5f);
}

}  // namespace

void show_grid(QuenloryApp& app, const Palette& p) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // Scroll bars take room beside the content: their width comes off the row.
  const Geometry g =
      geometry(ImGui::GetWindowWidth(), style.ScrollbarSize, app.thumb_size, app.photos.size());
  GridClicks clicks;
  // The cursor position already includes the scroll offset, so cells placed relative to it move
  // with the content.
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float y0 = ImGui::GetScrollY();
  const float y1 = y0 + ImGui::GetWindowHeight();
  const RowRange range = visible_rows(y0, y1, g.pitch, g.rows);
  for (size_t row = range.first; row < range.last; ++row)
    for (int col_i = 0; col_i < g.columns; ++col_i) {
      const size_t i = row * size_t(g.columns) + size_t(col_i);
      // The last row may be partly filled; the index check ends it at the last photo.
      if (i >= app.photos.size()) break;
      ImGui::SetCursorScreenPos(
          ImVec2(top.x + float(col_i) * (g.card_w + kSpacing), top.y + float(row) * g.pitch));
      card(app, app.photos[i], g, p, clicks);
    }
  // The content spans every row, so the scroll bar covers the whole list.
  ImGui::SetCursorScreenPos(top);
  // The last row has no spacing below it, so one kSpacing is taken off. With no rows that would go
  // negative, hence the floor of 0.
  ImGui::Dummy(ImVec2(1, std::max(float(g.rows) * g.pitch - kSpacing, 0.0f)));
  apply_clicks(app, clicks);
}

}  // namespace quenlory::library_grid
