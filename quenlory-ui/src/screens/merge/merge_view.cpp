// Drawing of the merge screen: the side panel with options, result and
// actions, the mode bar, the centre picture and the photo strip.
#include <algorithm>
#include <cmath>

#include "ui/app/app.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/merge/merge.h"
#include "ui/screens/merge/merge_ui.h"

namespace quenlory::screens {
namespace {

using theme::col;
using theme::Family;

// Lays out the merge screen as four child areas and fills them from photo lists that show_merge
// works out at the start of the frame. Cards come from all the sources, while counts, check marks
// and the centre picture follow the used photos. Clicks change app at once, but those lists stay
// as they were, so a new mode or left-out photo shows in the counts a frame later. Many parts are
// painted through the draw list, which moves no layout cursor, so items such as Dummy or
// InvisibleButton reserve their space.
ImTextureID gl_id(const GpuTex& t) {
  // The GL name is widened to pointer size before the cast to ImTextureID.
  return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.texture.gl_name()));
}

// A child area filled with `fill` and edged by a 1-point line.
bool begin_area(const char* id, ImVec2 pos, ImVec2 size, Rgba fill, Rgba line, ImVec2 pad) {
  ImGui::SetCursorScreenPos(pos);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, theme::col4(fill));
  ImGui::PushStyleColor(ImGuiCol_Border, theme::col4(line));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pad);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0f);
  // The result says whether the contents need drawing. Callers must call EndChild in both cases,
  // as ImGui requires for BeginChild.
  const bool open = ImGui::BeginChild(id, size, true, ImGuiWindowFlags_AlwaysUseWindowPadding);
  // The styles are popped as soon as the child has begun, so they shape its frame and not the
  // widgets inside. The counts must match the three variables and two colours pushed above.
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  return open;
}

void boxed_rows(const std::vector<std::pair<std::string, std::string>>& rows, const Palette& p,
                float width) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 a = ImGui::GetCursorScreenPos();
  // The height is known before any text is drawn, so the box can be painted first and lie
  // underneath. Three rows give 16 + 48 = 64 px, with 8 px free above and below.
  const float row_h = 16.0f, h = 16.0f + row_h * float(rows.size());
  dl->AddRectFilled(a, ImVec2(a.x + width, a.y + h), col(p.bg_control), 4.0f);
  dl->AddRect(a, ImVec2(a.x + width, a.y + h), col(p.line), 4.0f);
  float y = a.y + 8;
  for (const auto& [label, value] : rows) {
    theme::paint_text(dl, ImVec2(a.x + 8, y), Family::Proportional, 11.0f, col(p.text_faint),
                      label);
    // The value's width is measured so that its right edge ends 8 px inside the box.
    const float vw = theme::text_size(Family::Proportional, 11.0f, value).x;
    theme::paint_text(dl, ImVec2(a.x + width - 8 - vw, y), Family::Proportional, 11.0f, col(p.text),
                      value);
    y += row_h;
  }
  ImGui::Dummy(ImVec2(width, h));
}

// The options and result flow down from the top, while the actions are placed upwards from the
// bottom edge. Both use the width w taken at the start.
void side_panel(QuenloryApp& app, const Palette& p, size_t used) {
  const MergeModeTexts& t = merge_mode_texts(app.merge_mode);
  const float w = ImGui::GetContentRegionAvail().x;
  theme::label(Family::Semibold, 13.0f, col(p.text), t.panel_title);
  ImGui::Dummy(ImVec2(0, 12));
  merge_ui::show_options(app, p);
  ImGui::Dummy(ImVec2(0, 16));
  theme::label(Family::Semibold, 10.5f, col(p.text_faint), "RESULT");
  ImGui::Dummy(ImVec2(0, 6));
  {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const char* text = "TIFF \xC2\xB7 full size \xC2\xB7 32-bit linear (16-bit from JPEGs)";
    // The text may wrap in a narrow panel, so its height is measured first and the box is made 10
    // px taller, 5 above and 5 below.
    const float th = theme::text_size(Family::Proportional, 11.5f, text, w - 16).y;
    dl->AddRectFilled(a, ImVec2(a.x + w, a.y + th + 10), col(p.bg_field), 4.0f);
    dl->AddRect(a, ImVec2(a.x + w, a.y + th + 10), col(p.line_control), 4.0f);
    theme::paint_text(dl, ImVec2(a.x + 8, a.y + 5), Family::Proportional, 11.5f, col(p.text), text,
                      w - 16);
    ImGui::Dummy(ImVec2(w, th + 10));
  }
  ImGui::Dummy(ImVec2(0, 6));
  // This comes after show_options, so a projection clicked in this frame is already in the
  // summary.
  boxed_rows(merge_summary(app.merge_mode, app.pano_projection, std::to_string(used)), p, w);

  // The action block, from the bottom of the panel upwards.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 wmin = ImGui::GetWindowPos();
  const float left = ImGui::GetCursorScreenPos().x;
  // y is the top of the block being placed. Each step takes off a gap and the block's height
  // before drawing, so the order of these steps sets the order on screen from bottom to top.
  float y = wmin.y + ImGui::GetWindowHeight() - 12;
  y -= 28;
  ImGui::SetCursorScreenPos(ImVec2(left, y));
  if (ImGui::InvisibleButton("back", ImVec2(w, 28))) app.screen = kLibrary;
  // This asks about the last item, so it must directly follow the InvisibleButton. The button's
  // look is painted afterwards.
  const bool hovered = ImGui::IsItemHovered();
  dl->AddRectFilled(ImVec2(left, y), ImVec2(left + w, y + 28),
                    col(hovered ? p.bg_hover : p.bg_control), 4.0f);
  dl->AddRect(ImVec2(left, y), ImVec2(left + w, y + 28), col(p.line_control), 4.0f);
  const char* back = "Back to Library";
  // The 16 px are the 11 px icon and a 5 px gap, which centres icon and text as one piece.
  const float bw = 16 + theme::text_size(Family::Proportional, 11.5f, back).x;
  const float bx = left + (w - bw) * 0.5f;
  icons::paint_icon(dl, ImVec2(bx, y + 8.5f), ImVec2(bx + 11, y + 19.5f), icons::Icon::ArrowLeft,
                    col(p.text_dim));
  theme::paint_text(dl, ImVec2(bx + 16, y + 6.5f), Family::Proportional, 11.5f, col(p.text_dim),
                    back);
  y -= 6 + 30;
  ImGui::SetCursorScreenPos(ImVec2(left, y));
  // The button stays clickable during a merge, as run_merge returns at once when merging is set.
  // The label below is chosen after this call, so it changes in the frame of the click.
  if (ImGui::InvisibleButton("merge", ImVec2(w, 30))) app.run_merge();
  dl->AddRectFilled(ImVec2(left, y), ImVec2(left + w, y + 30), col(p.accent), 4.0f);
  const char* label = app.merging ? "Merging\xE2\x80\xA6" : t.button;
  const ImVec2 ls = theme::text_size(Family::Semibold, 12.0f, label);
  theme::paint_text(dl, ImVec2(left + (w - ls.x) * 0.5f, y + (30 - ls.y) * 0.5f), Family::Semibold,
                    12.0f, col(p.on_accent), label);
  const char* note = "Runs on this computer in the background. Photos never leave it.";
  // The note can wrap to several lines, so its height has to be known before y moves up.
  const float nh = theme::text_size(Family::Proportional, 10.5f, note, w).y;
  y -= 8 + nh;
  theme::paint_text(dl, ImVec2(left, y), Family::Proportional, 10.5f, col(p.text_faint), note, w);
  y -= 4 + 3;
  dl->AddRectFilled(ImVec2(left, y), ImVec2(left + w, y + 3), col(p.accent), 2.0f);
  // merge_note is also where run_merge reports too few photos, so that message appears here.
  const std::string result = app.merge_note.empty() ? "Ready to merge" : app.merge_note;
  const float rh = theme::text_size(Family::Proportional, 11.0f, result, w).y;
  y -= 6 + rh;
  theme::paint_text(dl, ImVec2(left, y), Family::Proportional, 11.0f, col(p.text_dim), result, w);
}

// Shows the merge preview if there is one, else the thumbnail of the first used photo, else the
// hint. The preview takes priority even when the selection has changed.
void centre(QuenloryApp& app, const Palette& p, const std::vector<Photo>& used) {
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const auto draw = [&](const GpuTex& t, float margin) {
    // The smaller of the two ratios fits the whole picture in and keeps its shape. In an 824 x 624
    // area with margin 24, a 1600 x 1000 texture gets min(0.5, 0.6) and is drawn at 800 x 500.
    // Small textures are enlarged the same way.
    const float s =
        std::min((avail.x - margin) / float(t.width), (avail.y - margin) / float(t.height));
    const ImVec2 size(float(t.width) * s, float(t.height) * s);
    ImGui::SetCursorScreenPos(
        ImVec2(origin.x + (avail.x - size.x) * 0.5f, origin.y + (avail.y - size.y) * 0.5f));
    ImGui::Image(gl_id(t), size);
  };
  if (app.merge_preview) return draw(*app.merge_preview, 24);
  if (!used.empty()) {
    auto it = app.thumb_textures.find(used.front().id);
    // A thumbnail not yet loaded leads on to the hint below; strip asks for the missing ones.
    if (it != app.thumb_textures.end()) return draw(it->second, 40);
  }
  const char* text = "Select 2+ photos in the Library, then click Merge.";
  const ImVec2 ts = theme::text_size(Family::Proportional, 13.0f, text);
  ImGui::SetCursorScreenPos(
      ImVec2(origin.x + (avail.x - ts.x) * 0.5f, origin.y + (avail.y - ts.y) * 0.5f));
  theme::label(Family::Proportional, 13.0f, col(p.text_faint), text);
}

// Left-out photos keep their cards, since a click on the card is how they are taken back. Photos
// beyond the mode's limit also appear, without a check mark.
void strip(QuenloryApp& app, const Palette& p, const std::vector<Photo>& sources,
           const std::vector<Photo>& used) {
  const MergeModeTexts& t = merge_mode_texts(app.merge_mode);
  // A set of ids gives each card a quick lookup instead of a search through used.
  std::set<int64_t> in_use;
  for (const Photo& ph : used) in_use.insert(ph.id);
  ImGui::BeginGroup();
  theme::label(Family::Semibold, 11.5f, col(p.text), t.strip_title);
  theme::label(Family::Proportional, 10.5f, col(p.text_faint),
               std::to_string(used.size()) + " of " + std::to_string(t.limit) + " max");
  ImGui::Dummy(ImVec2(0, 4));
  theme::label(Family::Proportional, 10.0f, col(p.text_faint),
               sources.size() >= 2 ? t.strip_hint : "Select 2+ photos in the Library first", 132);
  ImGui::EndGroup();
  // The cards start after a fixed 132 px text column and an 8 px gap, so they don't shift when the
  // texts change length. The rectangle is that of the group just closed.
  const float left = ImGui::GetItemRectMin().x + 132 + 8;
  ImGui::SameLine(0, 0);
  ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetItemRectMin().y));
  // Requests and the click are gathered here and carried out after the loop, so the app's state
  // stays unchanged while the cards are drawn.
  std::vector<std::pair<int64_t, std::string>> missing;
  std::optional<int64_t> clicked;
  // A thin scroll bar keeps the extensions under the cards in view.
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 6.0f);
  ImGui::BeginChild("merge-strip", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (size_t i = 0; i < sources.size(); ++i) {
    const Photo& ph = sources[i];
    // Each card's button is called "card", so the index is needed to give it an ID of its own.
    ImGui::PushID(int(i));
    if (i) ImGui::SameLine(0, 8);
    ImGui::BeginGroup();
    const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + 108, a.y + 72);
    if (ImGui::InvisibleButton("card", ImVec2(108, 72))) clicked = ph.id;
    // The tooltip test refers to the last item and must stay right behind the button.
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("Click to leave this photo out of the merge, or take it back");
    const bool on = in_use.count(ph.id) > 0;
    dl->AddRectFilled(a, b, col(p.bg_deep), 3.0f);
    auto tex = app.thumb_textures.find(ph.id);
    // Both sides must be above zero because they are divisors below. A texture without a size is
    // treated as missing and requested.
    if (tex != app.thumb_textures.end() && tex->second.width && tex->second.height) {
      // Fitting into 105 x 69 leaves at least 1.5 px on each side of the 108 x 72 card for the
      // border. A 210 x 100 thumbnail gets min(0.5, 0.69) and is drawn at 105 x 50.
      const float s =
          std::min(105.0f / float(tex->second.width), 69.0f / float(tex->second.height));
      const ImVec2 size(float(tex->second.width) * s, float(tex->second.height) * s);
      const ImVec2 c((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
      dl->AddImage(gl_id(tex->second), ImVec2(c.x - size.x * 0.5f, c.y - size.y * 0.5f),
                   ImVec2(c.x + size.x * 0.5f, c.y + size.y * 0.5f));
    } else {
      missing.emplace_back(ph.id, ph.path);
    }
    // The border, badge and name plate are added after the picture, as later draw commands cover
    // earlier ones.
    dl->AddRect(a, b, col(on ? p.accent : p.line_control), 3.0f);
    if (on) {
      // The badge is a 13 px square, 5 px in from the top right corner.
      const ImVec2 c0(b.x - 5 - 13, a.y + 5), c1(b.x - 5, a.y + 18);
      dl->AddRectFilled(c0, c1, col(p.accent), 3.0f);
      icons::paint_icon(dl, ImVec2(c0.x + 2, c0.y + 2), ImVec2(c1.x - 2, c1.y - 2),
                        icons::Icon::Check, col(p.on_accent));
    }
    const ImVec2 l0(a.x + 4, b.y - 4 - 14), l1(a.x + 4 + 58, b.y - 4);
    // The dark, partly clear plate keeps the name readable on bright pictures.
    dl->AddRectFilled(l0, l1, IM_COL32(9, 9, 9, 190), 2.0f);
    // The number is the place in merge order, not the photo's id, so it can change with the
    // selection.
    const std::string name = "Photo " + std::to_string(i + 1);
    const ImVec2 ns = theme::text_size(Family::Proportional, 9.5f, name);
    theme::paint_text(dl, ImVec2(l0.x + (58 - ns.x) * 0.5f, l0.y + (14 - ns.y) * 0.5f),
                      Family::Proportional, 9.5f, col(p.text), name);
    std::string ext = ph.ext;
    // toupper is undefined for negative values other than EOF, which a plain char can hold for
    // bytes above 127, hence the cast.
    for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
    theme::label(Family::Proportional, 9.5f, col(p.text_faint), ext, 108);
    ImGui::EndGroup();
    ImGui::PopID();
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  // A photo without a usable texture is asked for again in each frame that draws its card.
  for (const auto& [id, path] : missing) app.request_thumb(id, path);
  // The toggle comes last, so this frame's check marks and counts still show the former state.
  if (clicked) toggle_left_out(app, *clicked);
}

}  // namespace

// The context is made current before any other ImGui call, since those calls work on the current
// one.
void show_merge(ImGuiContext* ctx, QuenloryApp& app, const Palette& p) {
  ImGui::SetCurrentContext(ctx);
  const std::vector<Photo> sources = app.merge_sources();
  const std::vector<Photo> used = app.merge_used();
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const ImVec2 size = ImGui::GetContentRegionAvail();
  // The side panel has a fixed width and the other three areas share the rest. A 1304 px wide
  // screen leaves 1000 px for them.
  const float panel = 304, main_w = size.x - panel;

  if (begin_area("merge-side", ImVec2(o.x + main_w, o.y), ImVec2(panel, size.y), p.bg_panel, p.line,
                 ImVec2(12, 12)))
    side_panel(app, p, used.size());
  // EndChild stands outside the if, here and for the other areas, because it must run even when
  // the area is clipped.
  ImGui::EndChild();

  if (begin_area("merge-bar", o, ImVec2(main_w, 30), p.bg_bar, p.line, ImVec2(12, 4))) {
    for (uint8_t m = 0; m < 3; ++m) {
      ImGui::PushID(m);
      if (m) ImGui::SameLine();
      // The pills can set only 0 to 2. used was worked out for the former mode, so its limit
      // applies to the count until the next frame.
      if (widgets::pill_button(merge_mode_texts(m).tab, app.merge_mode == m, p).clicked)
        app.merge_mode = m;
      ImGui::PopID();
    }
    const std::string count = std::to_string(used.size()) + " photos";
    const float cw = theme::text_size(Family::Proportional, 11.5f, count).x;
    // The offset counts from the window's left edge, which puts the text's right end 12 px from
    // the right edge, equal to the padding.
    ImGui::SameLine(ImGui::GetWindowWidth() - 12 - cw);
    theme::label(Family::Proportional, 11.5f, col(p.text_faint), count);
  }
  ImGui::EndChild();

  // The centre takes the height left by the 30 px bar and the 116 px strip, so 900 px leave 754.
  // Using the fill colour for the line makes its border invisible.
  if (begin_area("merge-centre", ImVec2(o.x, o.y + 30), ImVec2(main_w, size.y - 30 - 116),
                 p.bg_deep, p.bg_deep, ImVec2(16, 16)))
    centre(app, p, used);
  ImGui::EndChild();

  if (begin_area("merge-strip-bar", ImVec2(o.x, o.y + size.y - 116), ImVec2(main_w, 116), p.bg_bar,
                 p.line, ImVec2(14, 10)))
    strip(app, p, sources, used);
  ImGui::EndChild();
}

}  // namespace quenlory::screens
