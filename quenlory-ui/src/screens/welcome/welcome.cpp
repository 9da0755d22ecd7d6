// The welcome screen's card: header, three action cards, the drop hint and
// the footer with the way on to the library.
#include "ui/screens/welcome/welcome.h"

#include <algorithm>
#include <cmath>

#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace quenlory::welcome {
namespace {

using theme::col;
using theme::Family;

// Rounds to a step of 1/32 pixel, so 10.02 becomes 10.03125.
float to_32nd(float v) { return std::round(v * 32.0f) / 32.0f; }

// The drawing code only records a choice; show_welcome acts on it once the whole card is drawn.
enum class Choice { None, OpenFolder, ImportCard, Lightroom, Library };

// Moves the cursor to `dx` from the card's content edge on the current line.
void indent_to(float content_left, float dx) {
  ImGui::SetCursorScreenPos(ImVec2(content_left + dx, ImGui::GetCursorScreenPos().y));
}

void centred_label(Family f, float size, ImU32 c, const char* text, float left, float width) {
  // Measured with the same wrap width that the label is drawn with, so the centring fits the
  // wrapped text. The offset is kept from going negative.
  const float w = theme::text_size(f, size, text, width).x;
  indent_to(left, std::max((width - w) * 0.5f, 0.0f));
  theme::label(f, size, c, text, width);
}

void drop_hint(const Palette& p, float width) {
  const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + width, a.y + 54);
  // Reserves the whole 54-pixel strip in the layout; the border, icon and text are then painted
  // over it without moving the cursor.
  ImGui::Dummy(ImVec2(width, 54));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 c = col(p.line_control);
  const auto dashes = [&](ImVec2 from, ImVec2 to) {
    const float len = std::hypot(to.x - from.x, to.y - from.y);
    const ImVec2 d((to.x - from.x) / len, (to.y - from.y) / len);
    for (float t = 0; t < len; t += 7.0f) {
      const float e = std::min(t + 4.0f, len);
      dl->AddLine(ImVec2(from.x + d.x * t, from.y + d.y * t),
                  ImVec2(from.x + d.x * e, from.y + d.y * e), c, 1.0f);
    }
  };
  // The four sides run round the box, each starting where the one before it ended.
  dashes(a, ImVec2(b.x, a.y));
  dashes(ImVec2(b.x, a.y), b);
  dashes(b, ImVec2(a.x, b.y));
  dashes(ImVec2(a.x, b.y), a);
  const float cy = (a.y + b.y) * 0.5f;
  icons::paint_icon(dl, ImVec2(a.x + 16, cy - 9), ImVec2(a.x + 34, cy + 9), icons::Icon::Export,
                    col(p.text_dim));
  const char* line1 = "Or drop folders and photos on this window";
  const float h1 = theme::text_size(Family::Proportional, 12.0f, line1).y;
  // Text is placed by its top edge, so the first line is raised by its own height to end 2 pixels
  // above the middle; the second starts 2 pixels below it.
  theme::paint_text(dl, ImVec2(a.x + 46, cy - 2 - h1), Family::Proportional, 12.0f, col(p.text),
                    line1);
  theme::paint_text(dl, ImVec2(a.x + 46, cy + 2), Family::Proportional, 10.5f, col(p.text_faint),
                    "RAW, DNG, JPEG, TIFF, HEIC, PNG, WebP, AVIF, JPEG XL, PSD");
}

Choice footer(const Palette& p, float left, float width) {
  const char* note = "Photos never leave this computer";
  const char* link = "Go to Library";
  const float nw = theme::text_size(Family::Proportional, 11.5f, note).x;
  const ImVec2 ls = theme::text_size(Family::Proportional, 11.5f, link);
  // Icon 12, gap 16, note, gap 6, link. The painting below uses the same sums, with 28 being the
  // icon plus its gap, so a change here must be made there too.
  const float row = 12 + 16 + nw + 6 + ls.x;
  indent_to(left, std::max((width - row) * 0.5f, 0.0f));
  const ImVec2 a = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  icons::paint_icon(dl, ImVec2(a.x, a.y + 2), ImVec2(a.x + 12, a.y + 14), icons::Icon::Info,
                    col(p.text_faint));
  theme::paint_text(dl, ImVec2(a.x + 28, a.y), Family::Proportional, 11.5f, col(p.text_faint),
                    note);
  const ImVec2 la(a.x + 28 + nw + 6, a.y);
  theme::paint_text(dl, la, Family::Proportional, 11.5f, col(p.accent), link);
  ImGui::SetCursorScreenPos(la);
  // The link is only painted text; an invisible button of the same size over it takes the click.
  const bool go = ImGui::InvisibleButton("##go-library", ls);
  const bool hovered = ImGui::IsItemHovered();
  // Leaves the cursor just below the row, where show_welcome reads it to find the bottom of the
  // card.
  ImGui::SetCursorScreenPos(ImVec2(a.x, a.y + ls.y));
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return go ? Choice::Library : Choice::None;
}

}  // namespace

// Places the card a little above the middle, counting on a height of about 430: a 1000-pixel area
// gives about 239.4. Below about 468 the gap stays at 16.
float top_space(float h) { return to_32nd(std::max((h - 430.0f) * 0.42f, 16.0f)); }
// Leaves 32 pixels of margin in total and stops growing at 600, so an area 500 wide gives 468.
float column_width(float w) { return std::min(w - 32.0f, 600.0f); }
// Centres the column: 1000 wide gives 200, and 500 gives 16.
float column_left(float w) { return to_32nd(std::max((w - column_width(w)) * 0.5f, 0.0f)); }

void show_welcome(QuenloryApp& app, const Palette& p) {
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float column = column_width(avail.x);
  const ImVec2 card(origin.x + column_left(avail.x), origin.y + top_space(avail.y));
  // 24 pixels of padding on each side of the card.
  const float inner = column - 48.0f;

  const float left = card.x + 24.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The card's height is known only after its content is laid out. The content goes into channel
  // 1, the background is added to channel 0 afterwards, and merging puts it behind.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  // With no vertical item spacing, the gaps between rows come only from the Dummy calls.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 0));
  ImGui::SetCursorScreenPos(ImVec2(left + (inner - 36) * 0.5f, card.y + 24.0f));
  widgets::paint_crescent_logo(col(p.accent), col(p.bg_panel), 36.0f);
  ImGui::Dummy(ImVec2(0, 10));
  centred_label(Family::Semibold, 20.0f, col(p.text), "Open a folder to begin", left, inner);
  centred_label(Family::Proportional, theme::kTab, col(p.text_dim),
                "No account needed. Your original files stay as they are, and every edit can be "
                "undone later.",
                left, inner);
  ImGui::Dummy(ImVec2(0, 18));
  Choice choice = Choice::None;
  // Two cards and the gap of 10 fill the row: an inner width of 552 gives 271 each.
  const float half = (inner - 10.0f) * 0.5f;
  // A new line starts at the window's left edge rather than the card's, so each row has to be
  // indented again.
  indent_to(left, 0);
  if (widgets::action_card(true, "Open a folder",
                           "Photos stay where they are. Files already in the library are skipped.",
                           icons::Icon::Folder, p, half))
    choice = Choice::OpenFolder;
  ImGui::SameLine(0, 10);
  if (widgets::action_card(false, "Import from a card",
                           "Copy photos from a camera card into folders by date.",
                           icons::Icon::Import, p, half))
    choice = Choice::ImportCard;
  ImGui::Dummy(ImVec2(0, 10));
  indent_to(left, 0);
  if (widgets::action_card(false, "Bring a Lightroom catalog",
                           "Keep stars, flags, keywords, albums and basic edits.",
                           icons::Icon::Picture, p, inner))
    choice = Choice::Lightroom;
  ImGui::Dummy(ImVec2(0, 10));
  indent_to(left, 0);
  drop_hint(p, inner);
  ImGui::Dummy(ImVec2(0, 16));
  // Only a click on the link replaces the choice, so one made on a card above is kept.
  if (footer(p, left, inner) == Choice::Library) choice = Choice::Library;
  ImGui::PopStyleVar();
  // Read after the footer has set the cursor below its row; 24 matches the padding at the top.
  const float bottom = ImGui::GetCursorScreenPos().y + 24.0f;
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(card, ImVec2(card.x + column, bottom), col(p.bg_panel), 8.0f);
  dl->AddRect(card, ImVec2(card.x + column, bottom), col(p.line), 8.0f, 0, 1.0f);
  dl->ChannelsMerge();

  // Only the library link changes the screen here; the other choices leave a request in
  // app.welcome_request.
  switch (choice) {
    case Choice::Library:
      app.screen = kLibrary;
      break;
    case Choice::OpenFolder:
      app.welcome_request = WelcomeRequest::OpenFolders;
      break;
    case Choice::ImportCard:
      app.welcome_request = WelcomeRequest::ImportCard;
      break;
    case Choice::Lightroom:
      app.welcome_request = WelcomeRequest::Lightroom;
      break;
    case Choice::None:
      break;
  }
}

}  // namespace quenlory::welcome
