// The presets tab of the develop screen's side panel: user and built-in
// presets as cards, filtered by a search and a category, with suggestions,
// a hover preview and the strength slider.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codecs/linear_image.h"
#include "contract/recipe.h"
#include "ui/app/channel.h"
#include "ui/dialogs/presets/user_presets.h"
#include "ui/kit/palette.h"

namespace quenlory {

struct QuenloryApp;

enum class FaceAnswer : uint8_t { Pending, Yes, No };

// The blended recipe the photo shows while the pointer rests on a card.
struct PresetPreview {
  struct Key {
    int64_t photo = 0;
    std::string id;
    double amount = 100;
    bool operator==(const Key&) const = default;
  };
  Key key;
  std::string name;
  Recipe recipe;
};

// Suggested built-in looks and what they were made for.
struct PresetSuggestions {
  int64_t photo = 0;
  FaceAnswer faces = FaceAnswer::Pending;
  std::vector<std::string> ids;  // at most three, best first
};

// Everything the panel and the stores keep for the run.
struct PresetsState {
  std::optional<user_presets::Loaded<UserPreset>> cache;
  std::optional<user_presets::Loaded<std::string>> favorites;
  std::optional<double> amount;  // absent counts as 100
  std::optional<PresetApplication> application;
  std::string name_text;
  std::string category;  // empty: "All"
  std::string search;
  std::optional<PresetPreview> preview;
  std::optional<std::pair<int64_t, ReplyReceiver<bool>>> faces_check;
  std::pair<std::optional<int64_t>, FaceAnswer> photo_faces{std::nullopt, FaceAnswer::Pending};
  std::optional<PresetSuggestions> suggestions;
  // The look recommendation: (small preview RGBA, width, height, faces, at
  // most) -> built-in preset ids, best first.
  std::function<std::vector<std::string>(const std::vector<uint8_t>&, uint32_t, uint32_t, bool,
                                         size_t)>
      recommend;
  // While present, the "Lightroom" window shows it.
  std::optional<std::string> lightroom_report;
};

namespace presets_ui {

// One card of the panel.
struct PresetEntry {
  std::string id, name, group;
  const Recipe* recipe = nullptr;
  bool user = false;
};

// What a card button asked for in this frame.
struct PresetAction {
  enum class Kind : uint8_t { Apply, Delete, ToggleFavorite, Export };
  Kind kind = Kind::Apply;
  std::string id, name, group;
  Recipe recipe;
};

// The card under the pointer.
struct HoverTarget {
  std::string id, name;
  Recipe recipe;
};

// Every user preset in store order, then the built-ins in their order.
std::vector<PresetEntry> entries_of(const std::vector<UserPreset>& user);
// "All", "Favorites", the user categories once each in first order, then
// the twelve built-in groups.
std::vector<std::string> category_list(const std::vector<UserPreset>& user);
// The twelve built-in groups in order.
const std::vector<std::string>& builtin_groups();
// Whether the list is filtered: a category chosen or a non-blank search.
bool filtered(const std::string& category, const std::string& search);
std::vector<PresetEntry> matching_presets(const std::vector<PresetEntry>& entries,
                                          const std::string& category,
                                          const std::vector<std::string>& favourites,
                                          const std::string& search);
// The note shown when no entry passes the filter.
std::string no_match_note(const std::string& category, const std::string& search);
// "Preview: {}", "Applied: {}" or the hint.
std::string status_line(const QuenloryApp& app);

// The hover preview's step after the cards: kept, made or dropped.
void update_preview(QuenloryApp& app, const std::optional<HoverTarget>& hover, bool button_down);
// Carries out a card's action.
void run_action(QuenloryApp& app, PresetAction action);
// The suggestions for the active photo, made again when the photo or the
// face answer changed; needs the small preview.
const std::vector<std::string>& suggested_ids(QuenloryApp& app);
// The recommendation used while `recommend` is empty: no look measure is
// built into the panel yet, so it suggests nothing.
std::vector<std::string> recommend_looks(const std::vector<uint8_t>& rgba, uint32_t width,
                                         uint32_t height, bool faces, size_t most);

// The face check's worker: true when the detector found a face.
void photo_has_faces(SharedImage picture, std::filesystem::path models, ReplySender<bool> tx);

// Draws the panel and runs what the user did.
void show_presets_panel(QuenloryApp& app, const Palette& p);
// Its rows: the name field with "Save", the category pills, the status line
// with "Remove", and one card.
void save_row(QuenloryApp& app, const Palette& p);
void category_pills(QuenloryApp& app, const std::vector<std::string>& categories, const Palette& p);
void status_row(QuenloryApp& app, const Palette& p);
void card_content(const PresetEntry& e, const Palette& p, bool favourite, bool suggested,
                  std::optional<PresetAction>& action);
void preset_card(const Palette& p, const PresetEntry& e, bool favourite, bool suggested,
                 std::optional<PresetAction>& action, std::optional<HoverTarget>& hover);

}  // namespace presets_ui

namespace lightroom_ui {
// The "Lightroom" window while a report is present.
void show_lightroom_report(QuenloryApp& app, const Palette& p);
// The METADATA block of the settings window.
void xmp_settings(QuenloryApp& app, const Palette& p);
// What the switch does: stores "1" or "0" as the catalog's `xmp` setting;
// a refused write is ignored.
void set_xmp_flag(QuenloryApp& app, bool on);
// What "Save metadata to XMP now" does: the status text.
std::string save_xmp_now(QuenloryApp& app);
// The report text of a conversion ("… Done in {} ms. The .lrcat file was not changed.").
std::string conversion_report(const std::string& summary, long long ms);
}  // namespace lightroom_ui

namespace export_presets {
// The rows at the top of the export panel.
void show_presets(QuenloryApp& app, const Palette& p);
}  // namespace export_presets

}  // namespace quenlory
