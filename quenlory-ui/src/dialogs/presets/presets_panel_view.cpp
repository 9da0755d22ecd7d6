// Drawing of the presets panel: import, save row, search, category pills,
// strength, status and the cards.
#include <cstdio>

#include <imgui.h>

#include "contract/presets.h"
#include "ui/app/app.h"
#include "ui/dialogs/presets/presets_panel.h"
#include "ui/kit/letter_case.h"
#include "ui/kit/theme.h"
#include "ui/kit/trimmed.h"
#include "ui/kit/widgets.h"

namespace quenlory::presets_ui {
namespace {

using theme::col;
using theme::Family;

// Edits a copy in a fixed buffer, which leaves room for 255 bytes and the closing zero. `text` is
// written only when ImGui reports a change, so drawing the field alone leaves a longer text as it
// was.
bool text_field(const char* id, const char* hint, std::string& text, float width) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s", text.c_str());
  ImGui::SetNextItemWidth(width);
  if (!ImGui::InputTextWithHint(id, hint, buf, sizeof buf)) return false;
  text = buf;
  return true;
}

Response small_icon(icons::Icon icon, const char* tip, bool selected, const Palette& p) {
  Response r =
      icons::icon_button(icon, col(p.text_faint), selected, col(p.accent), col(p.bg_hover), 11);
  if (r.hovered) ImGui::SetTooltip("%s", tip);
  return r;
}

}  // namespace

// Saves the current recipe under the typed name in "My presets" and then empties the field for the
// next one.
void save_row(QuenloryApp& app, const Palette&) {
  const float w = ImGui::GetContentRegionAvail().x;
  text_field("##preset_name", "Name for these edits", app.preset_state.name_text, w - 60);
  ImGui::SameLine();
  // Needs both an edited recipe and a name that is more than blanks. The same trimming is done
  // again in preset_of, so the stored name has no blanks around it.
  const bool can = Recipe::is_edited(app.recipe) && !trimmed(app.preset_state.name_text).empty();
  ImGui::BeginDisabled(!can);
  const bool clicked = ImGui::Button("Save");
  ImGui::EndDisabled();
  // Refers to the last item, the Save button, so no other item may be drawn in between. The flag
  // lets the tip appear while the button is greyed out too.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("Save current edits as preset (masks included)");
  if (!clicked) return;
  UserPreset preset = user_presets::preset_of(app.preset_state.name_text, "My presets", app.recipe);
  // The name has to be read here, before the preset is moved away on the next line.
  app.status = "Saved preset \xE2\x80\x9C" + preset.name + "\xE2\x80\x9D";
  app.add_user_preset(std::move(preset));
  app.preset_state.name_text.clear();
}

void category_pills(QuenloryApp& app, const std::vector<std::string>& categories,
                    const Palette& p) {
  // Measured once before the first pill, because the available width shrinks as the cursor moves
  // along a row.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
  std::string& chosen = app.preset_state.category;
  for (size_t i = 0; i < categories.size(); ++i) {
    const std::string& c = categories[i];
    const float pill_w = theme::text_size(Family::Proportional, theme::kSmall, c).x + 18;
    if (i) {
      // SameLine puts the cursor behind the previous pill, and NewLine takes it to a fresh row if
      // this pill would cross the edge. With the edge at 300, a cursor at 260 and a pill 50 wide,
      // 310 is too far and the pill wraps.
      ImGui::SameLine();
      if (ImGui::GetCursorScreenPos().x + pill_w > right) ImGui::NewLine();
    }
    ImGui::PushID(int(i));
    const bool selected = c == chosen || (c == "All" && chosen.empty());
    // "All" is stored as an empty string, the value that filtered and matching_presets read as no
    // category.
    if (widgets::pill_button(c, selected, p).clicked) chosen = c == "All" ? "" : c;
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
}

void status_row(QuenloryApp& app, const Palette& p) {
  theme::label(Family::Proportional, 10.5f, col(p.text_faint), status_line(app));
  ImGui::SameLine();
  // Taken once before the button, so a click that removes the preset does not change the state
  // halfway through the row.
  const bool in_force = app.preset_state.application &&
                        app.preset_state.application->in_force(app.active_photo, app.recipe);
  ImGui::BeginDisabled(!in_force);
  if (ImGui::SmallButton("Remove")) app.remove_applied_preset();
  ImGui::EndDisabled();
}

// Puts the texts at the left and the buttons at the right. A click is only noted in `action`; the
// panel carries it out after the last card, because deleting changes the list that the entries
// point into.
void card_content(const PresetEntry& e, const Palette& p, bool favourite, bool suggested,
                  std::optional<PresetAction>& action) {
  // Start and width are read before the text group, which moves the cursor.
  const float x0 = ImGui::GetCursorPosX();
  const float avail = ImGui::GetContentRegionAvail().x;
  ImGui::BeginGroup();
  theme::label(Family::Semibold, 11.5f, col(p.text), e.name);
  theme::label(Family::Proportional, 10.0f, col(p.text_faint),
               suggested ? "Fits this photo \xC2\xB7 " + e.group : e.group);
  ImGui::EndGroup();
  const float apply_w = theme::text_size(Family::Proportional, theme::kSmall, "Apply").x + 18;
  // A user preset has three icons and a built-in one two, at 21 each. If "Apply" takes 48, a user
  // card needs 63 + 48 + 10 = 121, so with 300 available the buttons start 179 from the left.
  const float buttons = (e.user ? 3 : 2) * 21.0f + apply_w + 10;
  // The lower bound of 0 keeps the buttons from starting left of the card when the panel is
  // narrower than they are.
  ImGui::SameLine(x0 + std::max(avail - buttons, 0.0f));
  if (e.user) {
    // Delete and ToggleFavorite work by id alone and carry an empty recipe; Export and Apply take
    // a copy of the real one.
    if (small_icon(icons::Icon::Trash, "Delete preset", false, p).clicked)
      action = PresetAction{PresetAction::Kind::Delete, e.id, e.name, e.group, {}};
    ImGui::SameLine(0, 4);
  }
  if (small_icon(icons::Icon::Export, "Export as a .qpreset file", false, p).clicked)
    action = PresetAction{PresetAction::Kind::Export, e.id, e.name, e.group, *e.recipe};
  ImGui::SameLine(0, 4);
  if (small_icon(favourite ? icons::Icon::StarFilled : icons::Icon::StarOutline,
                 favourite ? "Remove from favorites" : "Add to favorites", favourite, p)
          .clicked)
    action = PresetAction{PresetAction::Kind::ToggleFavorite, e.id, e.name, e.group, {}};
  ImGui::SameLine(0, 4);
  if (widgets::pill_button("Apply", false, p).clicked)
    action = PresetAction{PresetAction::Kind::Apply, e.id, e.name, e.group, *e.recipe};
}

void preset_card(const Palette& p, const PresetEntry& e, bool favourite, bool suggested,
                 std::optional<PresetAction>& action, std::optional<HoverTarget>& hover) {
  // Every card has the height of the last one drawn; one out of view only
  // takes its place.
  static float card_h = 0;
  // While card_h is still 0, nothing is skipped, so a first card gets drawn and measured.
  if (card_h > 0 && !ImGui::IsRectVisible(ImVec2(ImGui::GetContentRegionAvail().x, card_h))) {
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, card_h));
    return;
  }
  ImGui::PushID(e.id.c_str());
  // The second id keeps the buttons of a user preset apart from those of a built-in preset with
  // the same id.
  ImGui::PushID(e.user ? 1 : 0);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  // The background needs the card's height, which is known only after the content is laid out.
  // Content therefore goes to channel 1 first and the background to channel 0 afterwards; merging
  // puts channel 0 underneath.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(a.x + 8, a.y + 6));
  ImGui::BeginGroup();
  ImGui::PushItemWidth(w - 16);
  // An item of no height that stretches the group to the full inner width, whatever the texts
  // need.
  ImGui::Dummy(ImVec2(w - 16, 0));
  card_content(e, p, favourite, suggested, action);
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  // The 6 added below the content matches the 6 left above it.
  const float h = ImGui::GetItemRectMax().y - a.y + 6;
  card_h = h;
  const ImVec2 b(a.x + w, a.y + h);
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(a, b, col(suggested ? p.accent_tint : p.bg_control), 4);
  dl->AddRect(a, b, col(suggested ? p.accent_tint_strong : p.line_control), 4, 0, 1);
  dl->ChannelsMerge();
  // Goes back to the corner and claims the whole card as one item, so that the next card starts
  // below the padding and not right under the content.
  ImGui::SetCursorScreenPos(a);
  ImGui::Dummy(ImVec2(w, h));
  // The card's rectangle clipped to what the panel shows.
  if (ImGui::IsMouseHoveringRect(a, b, true) && ImGui::IsWindowHovered())
    hover = HoverTarget{e.id, e.name, *e.recipe};
  ImGui::PopID();
  ImGui::PopID();
}

// Draws the controls first, since they change the category, search and strength that the cards
// below are drawn with. Clicks and hover are gathered while the cards are drawn and acted on at
// the end.
void show_presets_panel(QuenloryApp& app, const Palette& p) {
  PresetsState& s = app.preset_state;
  if (widgets::pill_button("Import presets\xE2\x80\xA6 (.qpreset, .xmp, .lrtemplate, .dng)", false,
                           p)
          .clicked)
    app.import_preset_dialog();
  ImGui::Dummy(ImVec2(0, 6));
  save_row(app, p);
  ImGui::Dummy(ImVec2(0, 6));
  text_field("##preset_search", "Search presets", s.search, -1);
  ImGui::Dummy(ImVec2(0, 4));
  const std::vector<UserPreset>& user = app.user_presets();
  const std::vector<std::string> categories = category_list(user);
  category_pills(app, categories, p);
  ImGui::Dummy(ImVec2(0, 6));
  double amount = s.amount.value_or(100.0);
  if (widgets::darkroom_slider("Strength", amount, std::string(" %"), widgets::kNeutral, p, 0, 150,
                               100, 1, 0)
          .changed) {
    s.amount = amount;
    // Blends again from the stored preset and base. Going from 100 to 50 thus gives half of the
    // preset on the original base and not a blend on top of the earlier result.
    if (s.application && s.application->in_force(app.active_photo, app.recipe)) {
      // A copy, so that the arguments of the call do not refer into s.application while it runs.
      const PresetApplication a = *s.application;
      app.apply_preset_at_amount(a.name, a.preset, a.base);
    }
  }
  status_row(app, p);
  ImGui::Dummy(ImVec2(0, 8));

  const std::vector<PresetEntry> entries = entries_of(user);
  const std::vector<std::string>& favourites = app.favorite_presets();
  const auto is_fav = [&](const std::string& id) {
    return std::find(favourites.begin(), favourites.end(), id) != favourites.end();
  };
  std::optional<PresetAction> action;
  std::optional<HoverTarget> hover;
  ImGui::BeginChild("preset_cards", ImVec2(0, 0), false);
  // 4 points below every card.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4));
  // A filter gives one flat list without headings; otherwise the suggestions come first, followed
  // by a section for each category.
  if (filtered(s.category, s.search)) {
    const auto shown = matching_presets(entries, s.category, favourites, s.search);
    for (const PresetEntry& e : shown) preset_card(p, e, is_fav(e.id), false, action, hover);
    if (shown.empty())
      theme::label(Family::Proportional, 11.0f, col(p.text_faint),
                   no_match_note(s.category, s.search), ImGui::GetContentRegionAvail().x);
  } else {
    // Suggested ids are looked up among the built-in entries only, and an id with no such entry
    // draws nothing.
    for (const std::string& id : suggested_ids(app))
      for (const PresetEntry& e : entries)
        if (!e.user && e.id == id) {
          preset_card(p, e, is_fav(e.id), true, action, hover);
          break;
        }
    // Starts behind "All" and "Favorites", which are filters and not groups of their own.
    for (size_t c = 2; c < categories.size(); ++c) {
      bool heading = false;
      for (const PresetEntry& e : entries) {
        if (e.group != categories[c]) continue;
        // The heading waits for the first matching entry, so a category without presets shows no
        // heading.
        if (!heading) {
          theme::label(Family::Semibold, 10.5f, col(p.text_faint), upper_ascii(categories[c]));
          ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 2);
          heading = true;
        }
        preset_card(p, e, is_fav(e.id), false, action, hover);
      }
      if (heading) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 2);
    }
  }
  ImGui::PopStyleVar();
  ImGui::EndChild();
  // Has to stay behind the last use of `entries` and `favourites`, because deleting a preset or
  // toggling a favourite changes the lists they refer to.
  if (action) run_action(app, std::move(*action));
  // Called without a hover target as well, since that is what ends a preview once the pointer
  // leaves the cards.
  update_preview(app, hover, ImGui::IsAnyMouseDown());
}

}  // namespace quenlory::presets_ui
