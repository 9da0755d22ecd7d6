// The user presets store of the application, applying presets to the active
// photo, and the preset and Lightroom catalog imports from the window.
#include <chrono>

#include "catalog/lightroom/lrcat.h"
#include "ui/app/app.h"
#include "ui/dialogs/presets/preset_import.h"
#include "ui/kit/file_dialogs.h"

namespace quenlory {

namespace fs = std::filesystem;

namespace {

// Without an open catalogue the relative name "catalog.db" stands in, so the store paths are still
// derived from something.
fs::path catalog_path(const QuenloryApp& app) {
  return app.catalog ? fs::path(app.catalog->path) : fs::path("catalog.db");
}

// Loads on first use and then keeps the store in memory. The path is worked out again at each
// save, so the cache must be reset when another catalogue is opened, or the old presets would be
// written to the new place. A reset also ends the life of references handed out here.
user_presets::Loaded<UserPreset>& store_of(QuenloryApp& app) {
  if (!app.preset_state.cache)
    app.preset_state.cache =
        user_presets::load_presets(user_presets::presets_path(catalog_path(app)));
  return *app.preset_state.cache;
}

// Follows the same load-once scheme as the presets, with its own cache and file.
user_presets::Loaded<std::string>& favourites_of(QuenloryApp& app) {
  if (!app.preset_state.favorites)
    app.preset_state.favorites =
        user_presets::load_favorites(user_presets::favorites_path(catalog_path(app)));
  return *app.preset_state.favorites;
}

// Several files through the seam (one path), zenity or the path field.
void ask_files(QuenloryApp& app, const FileDialogRequest& request,
               std::function<void(QuenloryApp&, const std::vector<fs::path>&)> then) {
  // zenity is used only when no file_dialog has been set, and it is the branch that can deliver
  // several paths. If it gives none, the callback is not run.
  if (!app.file_dialog && file_dialogs::zenity_available()) {
    if (auto paths = file_dialogs::run_zenity_paths(request)) then(app, *paths);
    return;
  }
  // The callback is moved into the lambda so that it does not depend on this function's parameters
  // still being alive. The single path becomes a list of one, so callers handle one form.
  app.ask_file(request, [then = std::move(then)](QuenloryApp& a, const fs::path& chosen) {
    then(a, {chosen});
  });
}

}  // namespace

std::vector<UserPreset>& QuenloryApp::user_presets() { return store_of(*this).items; }

// Adds in memory first and then saves the whole store; a failed save shows in the status while the
// preset stays in the list.
void QuenloryApp::add_user_preset(UserPreset preset) {
  store_of(*this).items.push_back(std::move(preset));
  save_user_presets();
}

void QuenloryApp::save_user_presets() {
  const std::string said =
      user_presets::save_presets(store_of(*this), user_presets::presets_path(catalog_path(*this)));
  // An empty answer means there is nothing to report, so an earlier status is left standing.
  if (!said.empty()) status = said;
}

std::vector<std::string>& QuenloryApp::favorite_presets() { return favourites_of(*this).items; }

// Flips the id in the cached list and writes the list at once, so there is no separate save step
// for favourites.
void QuenloryApp::toggle_favorite_preset(const std::string& id) {
  auto& store = favourites_of(*this);
  user_presets::toggle_favorite(store.items, id);
  const std::string said =
      user_presets::save_favorites(store, user_presets::favorites_path(catalog_path(*this)));
  if (!said.empty()) status = said;
}

void QuenloryApp::apply_recipe_preset(const std::string& name, const Recipe& preset_recipe) {
  const auto& last = preset_state.application;
  // While the last preset is still in force, the new one starts from the recipe before it, so
  // presets replace each other and do not pile up. From recipe R, applying A and then B gives B on
  // R, not B on A. Otherwise the current recipe is the base.
  const Recipe base = last && last->in_force(active_photo, recipe) ? last->base : recipe;
  apply_preset_at_amount(name, user_presets::for_photo(preset_recipe), base);
}

void QuenloryApp::apply_preset_at_amount(const std::string& name, const Recipe& preset,
                                         const Recipe& base) {
  user_presets::Applied applied =
      user_presets::apply_at_amount(name, preset, base, preset_state.amount, active_photo);
  recipe = std::move(applied.recipe);
  preset_state.preview.reset();
  mark_recipe_changed(applied.label);
  // Recorded after mark_recipe_changed, so the result matches the recipe as it stands once that
  // call is done. It is what a later check can compare with the current recipe.
  if (applied.application) applied.application->result = recipe;
  preset_state.application = std::move(applied.application);
}

// Goes back to the recipe from before the preset. If there is nothing to take back, it returns
// early and no change is marked.
void QuenloryApp::remove_applied_preset() {
  auto base = user_presets::removed(preset_state.application, recipe, active_photo);
  if (!base) return;
  recipe = std::move(*base);
  preset_state.application.reset();
  mark_recipe_changed("Preset removed");
}

void QuenloryApp::import_preset_dialog() {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::Open;
  request.multiple = true;
  request.filters = {
      {"Preset", "qpreset"}, {"Preset", "xmp"}, {"Preset", "lrtemplate"}, {"Preset", "dng"}};
  // The store and its path are looked up when the files arrive, not when the dialog opens, so they
  // follow the catalogue open at that moment.
  ask_files(*this, request, [](QuenloryApp& app, const std::vector<fs::path>& paths) {
    preset_import::Outcome out = preset_import::import_files(
        paths, store_of(app), user_presets::presets_path(catalog_path(app)));
    if (out.status) app.status = *out.status;
    // Failures share the report window of the Lightroom import; the short status is set
    // separately, and both can appear from one import.
    if (out.report) app.preset_state.lightroom_report = *out.report;
  });
}

void QuenloryApp::import_lightroom_dialog() {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::Open;
  request.filters = {{"Lightroom Catalog", "lrcat"}};
  ask_file(request, [](QuenloryApp& app, const fs::path& lrcat) {
    // Tested inside the callback, since that is when the catalogue is needed.
    if (!app.catalog) return;
    app.busy_note = "Converting Lightroom catalog\xE2\x80\xA6";
    // A steady clock is not affected by changes to the system time. The span also covers
    // refresh_query, because the time is read after it.
    const auto start = std::chrono::steady_clock::now();
    auto done = app.catalog->import_lrcat(lrcat);
    std::string report;
    if (!done) {
      report = "The Lightroom catalog could not be converted.\n\n" + done.error().text();
    } else {
      app.refresh_query();
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
      report = lightroom_ui::conversion_report(done->summary(), std::max<long long>(ms, 0));
    }
    // The status gets the first line and the report window the full text. A failed import thus
    // shows "The Lightroom catalog could not be converted." as its status, with the reason in the
    // window. Without a line break the whole report is taken.
    std::string first = report.substr(0, report.find('\n'));
    // Removes the carriage return that a line ending of CR and LF would leave behind.
    if (!first.empty() && first.back() == '\r') first.pop_back();
    app.status = first;
    app.preset_state.lightroom_report = std::move(report);
    app.busy_note.clear();
  });
}

}  // namespace quenlory
