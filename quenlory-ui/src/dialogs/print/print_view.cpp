// Drawing the Print window: the settings column, the page preview with its
// pictures, frames, marks and captions, and the button row.
#include <algorithm>
#include <string>

#include "ui/dialogs/print/print_dialog.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace quenlory::print_ui {

namespace {

using theme::Family;

// The box the sheet is fitted into. preview reserves all of it whatever the page shape, so
// switching between Tall and Wide does not move the controls around it.
constexpr float kPreviewW = 300.0f, kPreviewH = 330.0f;
constexpr ImU32 kInk = IM_COL32(30, 30, 30, 255);

// show_print_dialog works out the page count and the layout before this column is drawn, so a
// change made to s here reaches the heading, the pixel text and the preview in the next frame.
void settings_column(PrintState& s, size_t pages, const pdf::PrintLayout& layout,
                     const Palette& p) {
  theme::label(Family::Semibold, 12.0f, theme::col(p.text), print_heading(s.entries.size(), pages));
  ImGui::Dummy(ImVec2(0, 6));
  // An index past the end of kPapers shows the last paper instead of reading outside the table;
  // s.paper itself stays as it is until a paper is picked.
  const Paper& paper = kPapers[std::min(s.paper, kPapers.size() - 1)];
  ImGui::SetNextItemWidth(190);
  if (ImGui::BeginCombo("Paper", std::string(paper.label).c_str())) {
    for (size_t i = 0; i < kPapers.size(); ++i)
      if (ImGui::Selectable(std::string(kPapers[i].label).c_str(), i == s.paper)) s.paper = i;
    ImGui::EndCombo();
  }
  if (widgets::pill_button("Tall", !s.landscape, p).clicked) s.landscape = false;
  ImGui::SameLine();
  if (widgets::pill_button("Wide", s.landscape, p).clicked) s.landscape = true;
  // Each preset is a label with its columns and rows, in that order: Contact is 4 across and 5
  // down, 20 cells.
  static constexpr struct {
    const char* label;
    uint64_t c, r;
  } kGrids[] = {
      {"Single", 1, 1}, {"2 \xC3\x97 2", 2, 2}, {"3 \xC3\x97 3", 3, 3}, {"Contact", 4, 5}};
  for (size_t i = 0; i < std::size(kGrids); ++i) {
    if (i) ImGui::SameLine();
    if (widgets::pill_button(kGrids[i].label, grid_selected(s, kGrids[i].c, kGrids[i].r), p)
            .clicked)
      choose_grid(s, kGrids[i].c, kGrids[i].r);
  }
  const uint64_t one = 1, eight = 8, ten = 10;
  ImGui::SetNextItemWidth(120);
  // The clamp flag also holds numbers typed in with Ctrl+click to 1..8; without it only dragging
  // would keep to the range.
  ImGui::DragScalar("##columns", ImGuiDataType_U64, &s.columns, 0.05f, &one, &eight, "Columns %llu",
                    ImGuiSliderFlags_AlwaysClamp);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(120);
  ImGui::DragScalar("##rows", ImGuiDataType_U64, &s.rows, 0.05f, &one, &ten, "Rows %llu",
                    ImGuiSliderFlags_AlwaysClamp);
  ImGui::SetNextItemWidth(165);
  ImGui::SliderFloat("Margin mm", &s.margin_mm, 0, 40, "%.0f");
  ImGui::SetNextItemWidth(165);
  ImGui::SliderFloat("Spacing mm", &s.spacing_mm, 0, 30, "%.0f");
  ImGui::Checkbox("File name captions", &s.captions);
  ImGui::Checkbox("Thin border", &s.border);
  ImGui::Checkbox("Crop marks", &s.crop_marks);
  theme::label(Family::Proportional, 10.5f, theme::col(p.text_faint), pixel_text(layout), 250);
}

void crop_marks(ImDrawList* dl, ImVec2 a, ImVec2 b, float s) {
  const float d = 2.8346457f * s, l = 8.503937f * s;
  const ImVec2 corners[4] = {a, ImVec2(b.x, a.y), ImVec2(a.x, b.y), b};
  for (const ImVec2& c : corners) {
    // The corners are copied from a and b, so exact float comparison works here: a left or top
    // corner gets -1, a right or bottom one +1, which sends the line outwards.
    const float sx = c.x == a.x ? -1.0f : 1.0f, sy = c.y == a.y ? -1.0f : 1.0f;
    dl->AddLine(ImVec2(c.x + sx * d, c.y), ImVec2(c.x + sx * (d + l), c.y), kInk, 0.7f);
    dl->AddLine(ImVec2(c.x, c.y + sy * d), ImVec2(c.x, c.y + sy * (d + l)), kInk, 0.7f);
  }
}

void preview(PrintState& s, const std::vector<std::vector<pdf::PagePlacement>>& pages,
             const pdf::PrintLayout& layout, const ThumbOf& thumb, const Palette& p) {
  // Must come before pages[s.page] is read: a new grid or paper can leave fewer pages than the one
  // last shown.
  clamp_page(s, pages.size());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(kPreviewW, kPreviewH));
  // The smaller ratio makes the whole page fit. A 600 by 800 page gives min(0.5, 0.4125) = 0.4125,
  // so the sheet is 247.5 by 330 and is centred with 26.25 free on either side.
  const float k = std::min(kPreviewW / layout.page_width, kPreviewH / layout.page_height);
  const ImVec2 size(layout.page_width * k, layout.page_height * k);
  const ImVec2 o(at.x + (kPreviewW - size.x) / 2, at.y + (kPreviewH - size.y) / 2);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(o.x + 2, o.y + 3), ImVec2(o.x + size.x + 2, o.y + size.y + 3),
                    IM_COL32(0, 0, 0, 90), 1.0f);
  dl->AddRectFilled(o, ImVec2(o.x + size.x, o.y + size.y), IM_COL32(255, 255, 255, 255), 1.0f);
  if (!pages.empty()) {
    for (const pdf::PagePlacement& pl : pages[s.page]) {
      const ImVec2 a(o.x + k * pl.x, o.y + k * pl.y);
      const ImVec2 b(a.x + k * pl.width, a.y + k * pl.height);
      // pl.index counts in the list of aspects given to lay_pages, which has one value per entry
      // in the same order, so it also finds the entry.
      const PrintEntry& e = s.entries[pl.index];
      // thumb may be an empty function, and it may have no texture for this photo; both cases draw
      // a grey box in the picture's place.
      if (auto tex = thumb ? thumb(e.photo_id) : std::nullopt)
        dl->AddImage(*tex, a, b);
      else
        dl->AddRectFilled(a, b, IM_COL32(200, 200, 200, 255));
      if (s.border) dl->AddRect(a, b, kInk, 0, 0, 1.0f);
      if (s.crop_marks) crop_marks(dl, a, b, k);
      if (s.captions) {
        // Captions scale with the page but stay between 5 and 10 so they can be read: at k =
        // 0.4125 the scaled size would be 3.3, and 5 is used.
        const float fs = std::clamp(k * 8.0f, 5.0f, 10.0f);
        const ImVec2 ts = theme::text_size(Family::Proportional, fs, e.name);
        const float cx = o.x + k * (pl.cell_x + pl.cell_width / 2);
        theme::paint_text(dl, ImVec2(cx - ts.x / 2, o.y + k * pl.caption_y), Family::Proportional,
                          fs, kInk, e.name);
      }
    }
  }
  if (pages.size() >= 2) {
    // The arrows come after the page is drawn, so a turn shows in the next frame.
    if (widgets::pill_button("\xE2\x80\xB9", false, p).clicked) previous_page(s);
    ImGui::SameLine();
    theme::label(Family::Proportional, 11.0f, theme::col(p.text_dim),
                 "Page " + std::to_string(s.page + 1) + " of " + std::to_string(pages.size()));
    ImGui::SameLine();
    if (widgets::pill_button("\xE2\x80\xBA", false, p).clicked) next_page(s, pages.size());
  }
}

}  // namespace

// Draws one frame of the window and tells the caller which button was clicked; the printing or
// saving is left to the caller. Does nothing while s.print_open is false.
PrintChoice show_print_dialog(PrintState& s, const ThumbOf& thumb, const Palette& p) {
  if (!s.print_open) return PrintChoice::None;
  const pdf::PrintLayout layout = layout_of(s);
  std::vector<float> aspects;
  for (const PrintEntry& e : s.entries) aspects.push_back(e.aspect);
  const auto pages = pdf::lay_pages(layout, aspects);
  PrintChoice choice = PrintChoice::None;
  bool open = true;
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  if (ImGui::Begin("Print", &open,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                       ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::BeginGroup();
    settings_column(s, pages.size(), layout, p);
    // Holds the column at least 250 wide, so the preview beside it does not shift when a text gets
    // shorter.
    ImGui::Dummy(ImVec2(250, 0));
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::BeginGroup();
    preview(s, pages, layout, thumb, p);
    ImGui::EndGroup();
    ImGui::Dummy(ImVec2(0, 10));
    // With nothing to print only Cancel is offered.
    if (!s.entries.empty()) {
      if (widgets::primary_icon_button(icons::kNoIcon, "Print\xE2\x80\xA6", p).clicked)
        choice = PrintChoice::Print;
      ImGui::SameLine();
      if (widgets::pill_button("Save as PDF\xE2\x80\xA6", false, p).clicked)
        choice = PrintChoice::SaveAs;
      ImGui::SameLine();
    }
    if (widgets::pill_button("Cancel", false, p).clicked) open = false;
  }
  // ImGui wants End after each Begin, even one that returned false, so it stays outside the if.
  ImGui::End();
  // Cancel and the close box both clear open. Print closes the window as well, while SaveAs leaves
  // it up.
  if (!open || choice == PrintChoice::Print) s.print_open = false;
  return choice;
}

}  // namespace quenlory::print_ui
