// External editors: the list kept in "external-editors.json" beside the
// catalog, editors found in the XDG application entries and on PATH, the
// editable copy of a photo stacked with it, and the watch for the editor's
// saves.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/runtime.h"
#include "catalog/catalog.h"
#include "codecs/lut.h"
#include "contract/api.h"
#include "contract/recipe.h"
#include "contract/result.h"
#include "engine/engine.h"

namespace quenlory::ext_editors {

struct Editor {
  std::string name;
  std::string path;  // a .desktop entry or an executable
  uint8_t bits = 16;
  ExportSpace space = ExportSpace::AdobeRgb;
  ExportFormat format = ExportFormat::Tiff;
  bool operator==(const Editor&) const = default;
};

// Two-space pretty JSON, members name, path, bits, space, format; "[]" when empty.
std::string editors_to_json(const std::vector<Editor>& editors);
// None when the text is not an array of editors.
std::optional<std::vector<Editor>> editors_from_json(std::string_view text);

// "external-editors.json" in the catalog's folder.
std::filesystem::path settings_path(const std::filesystem::path& catalog);

// The list of the settings file. A missing file is filled with `find`'s
// editors; an unreadable one is set aside first; an invalid one gives an
// empty list and stays as it is.
std::vector<Editor> load_editors(const std::filesystem::path& settings,
                                 const std::function<std::vector<Editor>()>& find);
// Writes through a temporary file and a rename; an unreadable or invalid
// file there is set aside first. Failures are not reported.
void save_editors(const std::filesystem::path& settings, const std::vector<Editor>& editors);
// Renames the file to "NAME.unreadable" (then "-2", "-3", ...), never
// replacing anything; the new name, or none.
std::optional<std::filesystem::path> set_aside(const std::filesystem::path& file);

// The editor name a program or entry name stands for ("GIMP", "Krita", ...).
std::optional<std::string> known_editor(std::string_view name);
// Editors of the .desktop files in `entry_dirs`, then of the executables in
// `program_dirs`; the first find of each name wins, names sorted per folder.
std::vector<Editor> find_editors(const std::vector<std::filesystem::path>& entry_dirs,
                                 const std::vector<std::filesystem::path>& program_dirs);
// The same over the XDG data folders' "applications" and PATH.
std::vector<Editor> find_editors();
// The editor "Add editor…" makes of a chosen executable or entry.
Editor editor_for(const std::filesystem::path& chosen);

// The options of an editor's copy, before its Exif block is filled.
ExportOptions copy_options(const Editor& editor);

// "NAME-Edit.ext", then "NAME-Edit-2.ext", ... beside the photo, claimed by
// an exclusive create; the writer replaces the empty file.
Result<std::filesystem::path, std::string> edit_copy_path(const std::filesystem::path& photo,
                                                          std::string_view extension);

// Renders the copy into its claimed path; on failure the claim is removed.
Result<void, std::string> make_copy(Engine& engine, const ai::AiRuntime& ai,
                                    const std::filesystem::path& source, const Recipe& recipe,
                                    const ExportOptions& options, const std::filesystem::path& copy,
                                    const BuiltinAssets& assets);

// Imports the copy and stacks it under the source's stack (or the source).
// The copy's photo id, none when it was in the catalog already.
Result<std::optional<int64_t>, CatalogError> add_copy(Catalog& catalog,
                                                      const std::filesystem::path& copy,
                                                      int64_t source, std::optional<int64_t> stack);

// Starts the editor with the copy as its one argument.
Result<void, std::string> launch(const Editor& editor, const std::filesystem::path& copy);

struct FileTime {
  int64_t sec = 0, nsec = 0;
  bool operator==(const FileTime&) const = default;
};
std::optional<FileTime> modified_at(const std::filesystem::path& path);

struct Watch {
  std::filesystem::path path;
  std::optional<FileTime> seen;
  int64_t photo = 0;
};
// The photos whose copies changed and have been quiet for 0.9 s at `now`
// (wall clock); their new times are stored.
std::vector<int64_t> changed_copies(std::vector<Watch>& watches,
                                    std::chrono::system_clock::time_point now);

// What an editor copy worker owns.
struct CopyWork {
  std::filesystem::path source, copy, models_dir;
  Recipe recipe;
  ExportOptions options;  // copy_options, Exif filled
  BuiltinAssets assets;
  int64_t photo = 0;
  size_t editor = 0;
};
// The work of "Edit in …" for a photo of the library list: the editor must
// still exist (else not_found_text), the recipe is `live` for the active
// photo or the stored one (a catalog error fails the copy with its text), the
// copy's name is claimed beside the photo.
Result<CopyWork, std::string> copy_work(Catalog& catalog, const Photo& photo, const Recipe* live,
                                        const Editor& editor, size_t editor_index,
                                        const std::filesystem::path& models_dir,
                                        const BuiltinAssets& assets);

struct CopyOutcome {
  std::optional<std::string> error;
  std::filesystem::path copy;
  int64_t photo = 0;
  size_t editor = 0;
};
// The worker's body: its own engine and AI runtime, make_copy, then the
// outcome kept for the UI thread.
void run_copy(CopyWork work);

// The process-wide record, behind one lock. The list is loaded once per
// settings path; a change is saved at once.
std::vector<Editor> editors_for(const std::filesystem::path& settings);
void set_editors(const std::vector<Editor>& editors);
std::vector<std::string> editor_names();
std::vector<CopyOutcome> take_copies();
void add_watch(Watch watch);
// At most every 1.5 s: the photos whose copies were saved; `watching`
// tells whether any copy is watched.
std::vector<int64_t> poll_watches(bool* watching = nullptr);

// "GIMP was not found. Choose it again in Settings, External editors." and
// the other status texts.
std::string not_found_text(std::string_view editor);
std::string not_started_text(std::string_view editor);
std::string opened_text(std::string_view editor);

}  // namespace quenlory::ext_editors
