// What the presets panel decides: its entries and categories, the filter,
// the hover preview, the card actions, the face check and the suggestions.
#include "ui/dialogs/presets/presets_panel.h"

#include <algorithm>
#include <thread>

#include "ai/faces.h"
#include "contract/preset_blend.h"
#include "contract/presets.h"
#include "ui/app/app.h"
#include "ui/dialogs/presets/preset_import.h"
#include "ui/kit/letter_case.h"
#include "ui/kit/trimmed.h"
#include "ui/screens/develop/preset_fit.h"

namespace quenlory::presets_ui {
namespace {

bool listed(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// The order here matters: category_list appends the groups in this sequence, and that sets the
// order of the pills and of the card sections.
const std::vector<std::string>& builtin_groups() {
  static const std::vector<std::string> groups = {
      "Everyday",        "Portrait", "Landscape", "Golden light", "Night and city", "Film moods",
      "Black and white", "Travel",   "Food",      "Product",      "Interiors",      "Creative"};
  return groups;
}

// User presets come before the built-in ones. Each entry points at a recipe inside `user` or the
// built-in table, so `user` must stay alive and unchanged for as long as the entries are in use.
std::vector<PresetEntry> entries_of(const std::vector<UserPreset>& user) {
  std::vector<PresetEntry> out;
  const auto& builtin = presets::builtin_presets();
  out.reserve(user.size() + builtin.size());
  for (const UserPreset& u : user) out.push_back({u.id, u.name, u.category, &u.recipe, true});
  for (const Preset& b : builtin) out.push_back({b.id, b.name, b.group, &b.recipe, false});
  return out;
}

// "All" and "Favorites" must keep the first two places, because show_presets_panel starts its card
// sections at index 2. With user categories "My presets" and "Food" the result is All, Favorites,
// My presets, Everyday and so on, with Food in its place among the groups.
std::vector<std::string> category_list(const std::vector<UserPreset>& user) {
  std::vector<std::string> out = {"All", "Favorites"};
  for (const UserPreset& u : user)
    if (!listed(out, u.category)) out.push_back(u.category);
  // A user category named like a group stands once, among the groups.
  for (const std::string& g : builtin_groups()) {
    // Erasing before appending moves a user category of the same name to the group's place; a name
    // that is not in the list is simply appended.
    std::erase(out, g);
    out.push_back(g);
  }
  return out;
}

// An empty category stands for "All", which is how category_pills stores it. A search of blanks
// alone does not count as a filter.
bool filtered(const std::string& category, const std::string& search) {
  return !category.empty() || !trimmed(search).empty();
}

// Keeps the order of `entries`. An entry has to pass the category test and then the search, and an
// empty category or search lets everything through.
std::vector<PresetEntry> matching_presets(const std::vector<PresetEntry>& entries,
                                          const std::string& category,
                                          const std::vector<std::string>& favourites,
                                          const std::string& search) {
  const std::string key = lower_ascii(std::string(trimmed(search)));
  std::vector<PresetEntry> out;
  for (const PresetEntry& e : entries) {
    // "Favorites" is matched by preset id against the favourites list; other categories are
    // matched against the entry's group.
    const bool in_category = category.empty() || (category == "Favorites" ? listed(favourites, e.id)
                                                                          : e.group == category);
    if (!in_category) continue;
    // Name and group are searched as one string, so typing "port" also finds the presets of the
    // "Portrait" group whatever their names are.
    if (!key.empty() && lower_ascii(e.name + " " + e.group).find(key) == std::string::npos)
      continue;
    out.push_back(e);
  }
  return out;
}

std::string no_match_note(const std::string& category, const std::string& search) {
  if (category == "Favorites" && trimmed(search).empty())
    return "Mark a preset with the star to keep it here.";
  return "No preset has this name.";
}

// A preview wins over an applied preset, since it is what the pointer is asking for at that
// moment.
std::string status_line(const QuenloryApp& app) {
  const PresetsState& s = app.preset_state;
  if (s.preview) return "Preview: " + s.preview->name;
  if (s.application && s.application->in_force(app.active_photo, app.recipe))
    return "Applied: " + s.application->name;
  return "Point at a preset to see it on the photo";
}

// Meant to be called on each drawn frame with that frame's hover target. It blends and asks for a
// rerender only when the photo, the preset or the strength differs from the preview already held.
void update_preview(QuenloryApp& app, const std::optional<HoverTarget>& hover, bool button_down) {
  PresetsState& s = app.preset_state;
  // A held mouse button counts as no hover, so pressing on a card drops the preview through the
  // branch below.
  if (hover && app.active_photo && !button_down) {
    const PresetPreview::Key key{*app.active_photo, hover->id, s.amount.value_or(100.0)};
    if (s.preview && s.preview->key == key) return;
    // When an applied preset is still in force, the preview starts from the recipe beneath it. The
    // hovered preset is then shown in place of the applied one and not stacked on top of it.
    const Recipe& base = s.application && s.application->in_force(app.active_photo, app.recipe)
                             ? s.application->base
                             : app.recipe;
    s.preview = PresetPreview{
        key, hover->name,
        presets::blend_preset(base, user_presets::for_photo(hover->recipe), key.amount)};
    app.rerender = true;
    return;
  }
  // The check keeps idle frames from asking for a rerender when there was no preview to take away.
  if (s.preview) {
    s.preview.reset();
    app.rerender = true;
  }
}

// Takes the action by value so that Export can move it into the dialog's callback.
void run_action(QuenloryApp& app, PresetAction action) {
  switch (action.kind) {
    case PresetAction::Kind::Apply:
      app.apply_recipe_preset(action.name, action.recipe);
      break;
    case PresetAction::Kind::Delete:
      // The list is shortened first and saved second, so that the stored file matches what the
      // panel shows.
      user_presets::remove_preset(app.user_presets(), action.id);
      app.save_user_presets();
      break;
    case PresetAction::Kind::ToggleFavorite:
      app.toggle_favorite_preset(action.id);
      break;
    case PresetAction::Kind::Export: {
      FileDialogRequest request;
      request.kind = FileDialogRequest::Kind::Save;
      request.proposed_name = action.name + ".qpreset";
      request.filters = {{"Quenlory preset", "qpreset"}};
      // The callback owns the action, recipe included, and so does not depend on this function's
      // parameter. The proposed name was read from the action before this move.
      app.ask_file(request, [action = std::move(action)](QuenloryApp& a,
                                                         const std::filesystem::path& chosen) {
        a.status = preset_import::export_preset(chosen, action.name, action.group, action.recipe);
      });
      break;
    }
  }
}

// The looks that suit the photo's small preview; none when it cannot be measured.
std::vector<std::string> recommend_looks(const std::vector<uint8_t>& rgba, uint32_t width,
                                         uint32_t height, bool face_found, size_t count) {
  const std::optional<preset_fit::PhotoStats> stats = preset_fit::measure(rgba, width, height);
  if (!stats) return {};
  return preset_fit::recommend(*stats, face_found, count);
}

// The suggestions are kept per photo and face answer. They are first worked out with the answer
// still Pending, which counts as no face, and again once it turns to Yes or No. The returned
// reference is into app.preset_state and holds until the suggestions are replaced.
const std::vector<std::string>& suggested_ids(QuenloryApp& app) {
  static const std::vector<std::string> none;
  PresetsState& s = app.preset_state;
  if (!app.active_photo || app.preview.small.empty()) return none;
  // This call also drives the face check: it starts the worker and later collects its answer, so
  // it has to be made again on later frames.
  const FaceAnswer faces = app.photo_has_faces();
  if (!s.suggestions || s.suggestions->photo != *app.active_photo ||
      s.suggestions->faces != faces) {
    // A recommend function set in the state takes the place of recommend_looks; both are asked for
    // 3 looks.
    s.suggestions = PresetSuggestions{*app.active_photo, faces,
                                      (s.recommend ? s.recommend : recommend_looks)(
                                          app.preview.small, app.preview.small_width,
                                          app.preview.small_height, faces == FaceAnswer::Yes, 3)};
  }
  return s.suggestions->ids;
}

namespace {

// Sends false when the worker ends without having answered.
struct AnswerOnce {
  ReplySender<bool> tx;
  bool sent = false;
  void send(bool v) {
    if (!sent) tx.send(v);
    sent = true;
  }
  // Covers the early return in photo_has_faces. After an answer has been sent, `sent` makes this
  // call do nothing.
  ~AnswerOnce() { send(false); }
};

}  // namespace

// Runs on a detached thread, so it takes its picture, path and sender by value and touches nothing
// of the application.
void photo_has_faces(SharedImage picture, std::filesystem::path models, ReplySender<bool> tx) {
  AnswerOnce answer{std::move(tx)};
  if (!picture) return;
  const ai::AiRuntime runtime = ai::AiRuntime::make(models);
  auto found = runtime.faces(*picture, false);
  // A detection that failed is answered like one that found no face.
  answer.send(found && !found->empty());
}

}  // namespace quenlory::presets_ui

namespace quenlory {

// Never waits for the worker. Repeated calls go from starting a check, through Pending, to an
// answer that is then remembered for this photo.
FaceAnswer QuenloryApp::photo_has_faces() {
  PresetsState& s = preset_state;
  if (!active_photo) return FaceAnswer::Pending;
  if (s.photo_faces.first == active_photo && s.photo_faces.second != FaceAnswer::Pending)
    return s.photo_faces.second;
  // A check that belongs to another photo is given up: the emplace below replaces its receiver,
  // and the earlier worker's answer is no longer read.
  if (!s.faces_check || s.faces_check->first != *active_photo) {
    // The worker needs the active photo's own picture, so no check starts until active_image holds
    // one for this photo.
    if (!active_image || active_image->first != *active_photo || !active_image->second)
      return FaceAnswer::Pending;
    auto channel = ReplyChannel<bool>::make();
    std::thread(presets_ui::photo_has_faces, active_image->second, models_dir, channel.tx).detach();
    s.faces_check.emplace(*active_photo, std::move(channel.rx));
    return FaceAnswer::Pending;
  }
  if (auto v = s.faces_check->second.try_recv()) {
    // The answer is filed under the photo the check was started for, and the finished check is
    // cleared after its photo id has been read.
    s.photo_faces = {s.faces_check->first, *v ? FaceAnswer::Yes : FaceAnswer::No};
    s.faces_check.reset();
    return s.photo_faces.second;
  }
  return FaceAnswer::Pending;
}

}  // namespace quenlory
