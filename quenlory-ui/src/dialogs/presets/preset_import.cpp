/*
 * Brings preset files into the user's preset store and writes a single preset out as a file. On
 * import, the program's own format goes to its own reader and any other file to the Lightroom
 * importer; both paths end in one shared step that appends to the store and saves it. A file that
 * cannot be read is noted and the rest go on. The outcome gathers a short status, a longer failure
 * report and the features that were not carried over, for the caller to show.
 */
#include "ui/dialogs/presets/preset_import.h"

#include <algorithm>

#include "catalog/lightroom/presets.h"
#include "contract/preset_file.h"
#include "ui/dialogs/presets/store_file.h"

namespace quenlory::preset_import {

namespace fs = std::filesystem;

namespace {

// The separator depends on the output so far, so empty parts at the front leave none behind: ""
// and "a" give "a".
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

}  // namespace

// Ignores case, so "Film.QPRESET" counts. A file named just ".qpreset" does not, since a leading
// dot does not start an extension.
bool is_preset_file(const fs::path& path) {
  std::string ext = path.filename().extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".qpreset";
}

Outcome import_files(const std::vector<fs::path>& paths, user_presets::Loaded<UserPreset>& store,
                     const fs::path& store_path) {
  Outcome out;
  std::optional<std::string> save_failure, kept_note;
  // Saves the store after each preset, so presets already written stay on disk if a later one
  // fails. A failed save does not take the preset out of the store in memory.
  auto add = [&](UserPreset p) {
    // Copies the name before the preset is moved into the store.
    out.added.push_back(p.name);
    store.items.push_back(std::move(p));
    const std::string status = user_presets::save_presets(store, store_path);
    // A failure is told from a mere note by its opening words, so this text must match what
    // save_presets returns.
    if (status.starts_with("Presets could not be saved: "))
      save_failure = status;
    else if (!status.empty())
      kept_note = status;
  };
  for (const fs::path& path : paths) {
    if (is_preset_file(path)) {
      auto text = store_file::read_text(path);
      if (!text) {
        out.failures.push_back(path.string() + ": " + text.error());
        continue;
      }
      auto presets = preset_file::read_presets(*text);
      if (!presets) {
        out.failures.push_back(path.string() + ": " + presets.error());
        continue;
      }
      for (preset_file::PresetEntry& e : *presets)
        add(UserPreset{new_id(), std::move(e.name), std::move(e.group), std::move(e.recipe)});
      continue;
    }
    auto imported = lightroom::presets::import_preset_file(path);
    if (!imported) {
      out.failures.push_back(imported.error());
      continue;
    }
    out.features.insert(out.features.end(), imported->notes.begin(), imported->notes.end());
    add(user_presets::preset_of(imported->name, "Imported", imported->recipe));
  }
  std::sort(out.features.begin(), out.features.end());
  // unique removes only neighbouring duplicates, hence the sort: Grain, Dehaze, Grain becomes
  // Dehaze, Grain.
  out.features.erase(std::unique(out.features.begin(), out.features.end()), out.features.end());
  // A save failure takes the place of the "Added" message. If no preset was added, the status
  // stays unset and the report alone tells what went wrong.
  if (save_failure) {
    out.status = save_failure;
  } else if (!out.added.empty()) {
    std::vector<std::string> quoted;
    for (const std::string& n : out.added) quoted.push_back("“" + n + "”");
    std::string status = "Added " + join(quoted, ", ") + " to Presets";
    if (!out.features.empty()) status += " (not brought over: " + join(out.features, ", ") + ")";
    if (kept_note) status += ". " + *kept_note;
    out.status = std::move(status);
  }
  if (!out.failures.empty()) out.report = join(out.failures, "\n\n");
  return out;
}

// Returns a sentence for the user in both cases, so the caller must show it to make a failure
// known. The temporary name is the target with ".tmp" added.
std::string export_preset(const fs::path& path, const std::string& name, const std::string& group,
                          const Recipe& recipe) {
  const preset_file::PresetSource one[] = {{name, group, recipe}};
  fs::path tmp = path;
  tmp += ".tmp";
  auto written = store_file::write_replacing(path, tmp, preset_file::write_presets(one));
  if (!written) return "The preset file could not be saved: " + written.error();
  return "Preset file saved: " + path.string();
}

}  // namespace quenlory::preset_import
