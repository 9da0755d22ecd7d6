// The library screen's frame: left column with the Import button, sidebar
// and footer; right column with the photo info or its empty note; the centre
// with its header, grid and filter row.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/app/app.h"
#include "ui/dialogs/import/import_sheet.h"
#include "ui/dialogs/settings/catalog_check_view.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/library/library.h"
#include "ui/screens/library/library_layout.h"
#include "ui/screens/library/library_ops.h"
#include "ui/screens/library/photo_meta.h"

namespace quenlory::library {
namespace {

using theme::col;
using theme::Family;

// A fixed child area at a screen position with its own fill and margins.
struct Area {
  // The pad reads left, right, top, bottom, an order of its own that the arithmetic below depends
  // on. The constructor leaves a child window open and the destructor closes it, so the object's
  // scope is the panel: whatever is drawn while it lives lands inside, and a sibling Area must
  // wait until this one is gone.
  Area(const char* id, ImVec2 min, ImVec2 size, Rgba fill, ImVec4 pad, bool scroll = false) {
    ImGui::SetCursorScreenPos(min);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, theme::col4(fill));
    // The margins are symmetric, so the child's own padding holds them.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pad.x, pad.z));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0f);
    // EndChild has to follow whatever BeginChild returns, so the result is not looked at here.
    ImGui::BeginChild(id, size, false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_AlwaysUseWindowPadding);
    // ImGui takes these styles in when the child begins, so they are popped at once; left pushed,
    // they would carry over to child windows opened inside the panel.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    inner_min = ImVec2(min.x + pad.x, min.y + pad.z);
    // The floor of 1 matters because ImGui reads a child size of zero or below as "fill what is
    // left". A 236 wide panel with 10 on both sides gives 216; a panel narrower than its margins
    // still gives 1.
    inner_size =
        ImVec2(std::max(size.x - pad.x - pad.y, 1.0f), std::max(size.y - pad.z - pad.w, 1.0f));
    ImGui::SetCursorScreenPos(inner_min);
    // The outer child has its scrollbar and wheel turned off, so a scrolling panel gets a second
    // child inside the margins. The margins then stay put while the content moves, and the clear
    // background lets the panel's fill show through.
    if (scroll) {
      ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::BeginChild("body", inner_size, false, 0);
      ImGui::PopStyleVar();
      ImGui::PopStyleColor();
      nested = true;
    }
  }
  // Children close innermost first, so the scroll body goes before the panel that holds it.
  ~Area() {
    if (nested) ImGui::EndChild();
    ImGui::EndChild();
  }
  ImVec2 inner_min, inner_size;
  bool nested = false;
};

// The line goes to the draw list of whichever window is current, so the place of the call decides
// what clips it and what it lies over.
void border(ImVec2 a, ImVec2 b, const Palette& p) {
  ImGui::GetWindowDrawList()->AddLine(a, b, col(p.line), 1.0f);
}

// An invisible button takes the click and the layout space, and the visible button is painted over
// the same rectangle. The corner is read first because submitting the button moves the cursor.
bool import_button(const Palette& p, float width) {
  const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + width, a.y + 28);
  const bool clicked = ImGui::InvisibleButton("import", ImVec2(width, 28));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, b, col(hovered ? p.bg_hover : p.bg_control), 4.0f);
  dl->AddRect(a, b, col(p.line_control), 4.0f, 0, 1.0f);
  const char* text = "Import...";
  const ImVec2 ts = theme::text_size(Family::Proportional, 12.0f, text);
  // The group is a 12 px icon, a 4 px gap and the text, centred as one piece. With a width of 216
  // and a text 50 wide the group is 66, so the icon starts 75 px in and the text 91 px in.
  const float group = 16.0f + ts.x;
  const float x = a.x + (width - group) * 0.5f, cy = (a.y + b.y) * 0.5f;
  icons::paint_icon(dl, ImVec2(x, cy - 6), ImVec2(x + 12, cy + 6), icons::Icon::Import,
                    col(p.icon));
  theme::paint_text(dl, ImVec2(x + 16, cy - ts.y * 0.5f), Family::Proportional, 12.0f, col(p.text),
                    text);
  return clicked;
}

// Title and count run from the left edge, each centred on the same middle line by its own text
// height. The count starts 10 px after the measured title, so a longer title pushes it along.
void centre_header(QuenloryApp& app, const Palette& p, ImVec2 min, ImVec2 size) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const std::string title = scope_title(app.query.scope);
  const float cy = min.y + size.y * 0.5f;
  const ImVec2 tt = theme::text_size(Family::Semibold, theme::kTab, title);
  theme::paint_text(dl, ImVec2(min.x, cy - tt.y * 0.5f), Family::Semibold, theme::kTab, col(p.text),
                    title);
  std::string count = std::to_string(app.photos.size()) + " photos";
  // Photos tucked into stacks are missing from the listed count, so they get their own number.
  // With stacks expanded, or nothing hidden, the addition is left out.
  if (!app.query.expand_stacks && app.hidden_in_stacks > 0)
    count += " \xC2\xB7 " + std::to_string(app.hidden_in_stacks) + " more in stacks";
  const ImVec2 ct = theme::text_size(Family::Proportional, 11.5f, count);
  theme::paint_text(dl, ImVec2(min.x + tt.x + 10, cy - ct.y * 0.5f), Family::Proportional, 11.5f,
                    col(p.text_faint), count);
  // The toolbar is given its right end and fills leftwards from there, so it needs no width from
  // the title side.
  toolbar(app, p, ImVec2(min.x + size.x, cy));
}

void empty_note(const Palette& p, ImVec2 min, ImVec2 size) {
  // The block starts 36% down the panel, rounded to a thirty-second of a pixel. For a height of
  // 701 that is 252.36, which becomes 8076 / 32 = 252.375.
  float y = min.y + std::round(size.y * 0.36f * 32.0f) / 32.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float cx = min.x + size.x * 0.5f;
  icons::paint_icon(dl, ImVec2(cx - 13, y), ImVec2(cx + 13, y + 26), icons::Icon::Picture,
                    col(p.text_faint));
  // From here y is a running top edge: past the 26 px icon and an 8 px gap, then past the first
  // line's measured height and 2 px more.
  y += 26 + 8;
  const char* t1 = "No photo selected";
  const char* t2 = "Select a photo to see its details.";
  const ImVec2 s1 = theme::text_size(Family::Semibold, 13.0f, t1);
  theme::paint_text(dl, ImVec2(cx - s1.x * 0.5f, y), Family::Semibold, 13.0f, col(p.text), t1);
  y += s1.y + 2;
  const ImVec2 s2 = theme::text_size(Family::Proportional, 11.5f, t2);
  theme::paint_text(dl, ImVec2(cx - s2.x * 0.5f, y), Family::Proportional, 11.5f, col(p.text_faint),
                    t2);
}

}  // namespace

// Origin and size come from the current window, so the caller must already be inside the one that
// the screen is to fill. The side columns have fixed widths and the centre takes the rest: a
// window 1280 wide leaves 1280 - 236 - 288 = 756.
void show_library(ImGuiContext* ctx, QuenloryApp& app, const Palette& p) {
  // ImGui works on one current context, so it has to be set before the window is asked for its
  // position.
  ImGui::SetCurrentContext(ctx);
  const ImVec2 origin = ImGui::GetWindowPos();
  const ImVec2 full = ImGui::GetWindowSize();
  constexpr float kLeft = 236.0f, kRight = 288.0f;
  // A window narrower than the two side columns would give a negative width here, which ImGui
  // would read as a size relative to the space left.
  const float centre_w = std::max(full.x - kLeft - kRight, 1.0f);

  {  // Left column: Import button and sidebar, footer below.
    const float footer_h = 34.0f;
    {
      Area body("library-left", origin, ImVec2(kLeft, full.y - footer_h), p.bg_panel,
                ImVec4(10, 10, 10, 10));
      if (import_button(p, body.inner_size.x)) import_ui::open_with({});
      ImGui::Dummy(ImVec2(1, 12));
      ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 6.0f);
      // A height of 0 takes what remains under the button and the gap, so the sidebar scrolls by
      // itself while Import stays in place.
      ImGui::BeginChild("sidebar", ImVec2(body.inner_size.x, 0), false, 0);
      ImGui::PopStyleVar(2);
      sidebar(app, p);
      ImGui::EndChild();
      // Unlike the two style values, the clear background stays pushed until the sidebar has been
      // drawn, so child windows opened in there are clear as well.
      ImGui::PopStyleColor();
    }
    {
      const ImVec2 fmin(origin.x, origin.y + full.y - footer_h);
      Area footer("library-footer", fmin, ImVec2(kLeft, footer_h), p.bg_panel,
                  ImVec4(12, 12, 8, 8));
      // Taken before the status is drawn, since that moves the cursor. The link uses it as its
      // vertical centre and the footer's inner right edge as its end.
      const float dot_y = ImGui::GetCursorScreenPos().y + 3;
      catalog_ui::footer_status(app, p);
      lightroom_import_link(app, p, footer.inner_min.x + footer.inner_size.x, dot_y);
      // Drawn while the footer is still the current window, after its content, along the footer's
      // top edge.
      border(fmin, ImVec2(fmin.x + kLeft, fmin.y), p);
    }
    // One pixel in from the column's right edge, so the line belongs to the left column and the
    // centre can start at exactly kLeft.
    border(ImVec2(origin.x + kLeft - 1, origin.y), ImVec2(origin.x + kLeft - 1, origin.y + full.y),
           p);
  }
  {  // Right column.
    const ImVec2 rmin(origin.x + full.x - kRight, origin.y);
    // There are two ways to end up with the empty note: no photo is active, or the active one is
    // not found by the lookup.
    const Photo* shown = app.active_photo ? app.listed_photo(*app.active_photo) : nullptr;
    if (shown) {
      // The panel can change the catalog while it is being drawn, and saving its metadata
      // refreshes the query. A copy keeps the photo's texts valid to the end of the panel, where a
      // pointer obtained from the app might not.
      const Photo copy = *shown;
      Area right("library-right", rmin, ImVec2(kRight, full.y), p.bg_panel, ImVec4(12, 12, 12, 12),
                 true);
      photo_info_panel(p, copy, app);
    } else {
      // The same id and rectangle as the info panel, but without the scroll body, as the note is
      // placed from the panel's inner size.
      Area right("library-right", rmin, ImVec2(kRight, full.y), p.bg_panel, ImVec4(12, 12, 12, 12));
      empty_note(p, right.inner_min, right.inner_size);
    }
    border(rmin, ImVec2(rmin.x, rmin.y + full.y), p);
  }
  {  // Centre: header, filter row, grid.
    const ImVec2 cmin(origin.x + kLeft, origin.y);
    // The header and the filter row have fixed heights and the middle takes the rest: in a window
    // 800 tall it starts at 30 and is 800 - 30 - 36 = 734 high.
    constexpr float kTop = 30.0f, kBottom = 36.0f;
    {
      Area top("library-header", cmin, ImVec2(centre_w, kTop), p.bg_bar, ImVec4(12, 12, 0, 0));
      centre_header(app, p, top.inner_min, top.inner_size);
      border(ImVec2(cmin.x, cmin.y + kTop - 1), ImVec2(cmin.x + centre_w, cmin.y + kTop - 1), p);
    }
    const ImVec2 bmin(cmin.x, origin.y + full.y - kBottom);
    {
      Area bottom("library-filters", bmin, ImVec2(centre_w, kBottom), p.bg_bar,
                  ImVec4(12, 12, 0, 0));
      filter_pills(app, p);
      border(bmin, ImVec2(bmin.x + centre_w, bmin.y), p);
    }
    {
      const ImVec2 mmin(cmin.x, cmin.y + kTop);
      Area middle("library-middle", mmin, ImVec2(centre_w, full.y - kTop - kBottom), p.bg_deep,
                  ImVec4(12, 12, 12, 12));
      // The strip comes before the grid because the grid area asks for height 0, the space left
      // over. The grid therefore adapts to whatever height the strip uses.
      library_ops::action_strip(app, p);
      // The grid's scroll area shows the middle's own fill.
      ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::BeginChild("grid-area", ImVec2(middle.inner_size.x, 0), false, 0);
      ImGui::PopStyleVar();
      ImGui::PopStyleColor();
      library_grid::show_grid(app, p);
      ImGui::EndChild();
    }
  }
}

// The values shown come from `photo`, but the rating, flag and favourite calls name no photo and
// act on the app's active one. The caller must therefore pass the active photo, or the buttons
// would change a different one from that on display.
void photo_info_panel(const Palette& p, const Photo& photo, QuenloryApp& app) {
  const ImU32 faint = col(p.text_faint);
  const float width = ImGui::GetContentRegionAvail().x;
  theme::label(Family::Semibold, 10.5f, faint, "PHOTO INFO");
  ImGui::Dummy(ImVec2(1, 6));
  theme::label(Family::Semibold, 13.0f, col(p.text), photo.name, width);
  std::string ext = photo.ext;
  // The cast to an unsigned byte is needed because toupper is undefined for negative values, which
  // a plain char can hold for bytes above 127.
  for (char& c : ext) c = char(std::toupper(uint8_t(c)));
  char line[160];
  // Megabytes are decimal here, so 24,500,000 bytes reads as 24.5 MB. snprintf cuts the line to
  // the buffer if a long extension would overrun it.
  std::snprintf(line, sizeof line, "%u \xC3\x97 %u px \xC2\xB7 %.1f MB \xC2\xB7 %s", photo.width,
                photo.height, double(photo.bytes) / 1000000.0, ext.c_str());
  theme::label(Family::Proportional, 11.0f, col(p.text_dim), line, width);
  if (!photo.camera.empty())
    theme::label(Family::Proportional, 11.0f, col(p.text_dim), photo.camera, width);
  if (const std::string exif = photo.exif_summary(); !exif.empty())
    theme::label(Family::Proportional, 11.0f, faint, exif, width);
  ImGui::Dummy(ImVec2(1, 10));
  theme::label(Family::Proportional, 11.5f, col(p.text_dim), "Rating");
  ImGui::SameLine(70);
  // The widget gives a value when the rating is changed and nothing otherwise, so frames without a
  // click write nothing.
  if (auto stars = widgets::star_rating(photo.rating, p)) app.set_active_rating(uint8_t(*stars));
  ImGui::Dummy(ImVec2(1, 6));
  // Both states are read before the buttons, and each button works as a switch: pressing the lit
  // one sends 0, pressing Pick otherwise sends 1 and Reject 2. One flag field holds both, so
  // choosing one replaces the other.
  const bool pick = photo.flag == PickFlag::Pick, reject = photo.flag == PickFlag::Reject;
  if (widgets::icon_pill_button(uint8_t(icons::Icon::Flag), "Pick", false, pick, p).clicked)
    app.set_active_flag(pick ? 0 : 1);
  ImGui::SameLine();
  if (widgets::icon_pill_button(uint8_t(icons::Icon::Cross), "Reject", false, reject, p).clicked)
    app.set_active_flag(reject ? 0 : 2);
  ImGui::SameLine();
  if (widgets::icon_pill_button(uint8_t(icons::Icon::Heart), "Fav", false, photo.favorite, p)
          .clicked)
    app.toggle_active_favorite();
  ImGui::Dummy(ImVec2(1, 6));
  photo_meta::label_picker(app, photo, p);
  ImGui::Dummy(ImVec2(1, 10));
  photo_meta::meta_editor(app, photo, p);
  ImGui::Dummy(ImVec2(1, 12));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(1, 8));
  if (widgets::primary_icon_button(icons::kNoIcon, "Open in Edit", p).clicked) open_in_edit(app);
}

}  // namespace quenlory::library
