// External editors: their settings file, discovery in application entries
// and on PATH, the claimed copy and its stack, the launch and the watch.
#include "export/ext_editors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>

#include "codecs/atomic_file.h"
#include "contract/json.h"
#include "contract/utf8.h"
#include "export/export_job.h"
#include "export/export_one.h"
#include "export/export_one_output.h"
#include "export/export_photo_options.h"
#include "platform/launch.h"

namespace quenlory::ext_editors {

namespace fs = std::filesystem;

namespace {

// Accepts a plain string or an object with exactly one key, whose key is the name and whose value
// is ignored. Values 0 to N-1 are tried, so N must grow when the enum does.
template <typename E, size_t N>
std::optional<E> variant_of(const JsonValue& v, const char* (*name_of)(E)) {
  std::string_view text;
  if (const std::string* s = v.as_string()) {
    text = *s;
  } else if (const JsonObject* o = v.as_object(); o && o->size() == 1) {
    text = o->begin()->first;
  } else {
    return std::nullopt;
  }
  for (size_t i = 0; i < N; ++i)
    if (text == name_of(E(i))) return E(i);
  return std::nullopt;
}

// Reads an editor either as an array in the order name, path, bits, space, format, or as an object
// with those keys. Format may be absent, which keeps the default of Editor; a format that is
// present but unknown rejects the entry.
std::optional<Editor> editor_of(const JsonValue& v) {
  const JsonValue *name = nullptr, *path = nullptr, *bits = nullptr, *space = nullptr,
                  *format = nullptr;
  if (const JsonValue::Array* a = v.as_array()) {
    if (a->size() < 4 || a->size() > 5) return std::nullopt;
    name = &(*a)[0], path = &(*a)[1], bits = &(*a)[2], space = &(*a)[3];
    if (a->size() == 5) format = &(*a)[4];
  } else if (v.is_object()) {
    name = v.find("name"), path = v.find("path"), bits = v.find("bits"), space = v.find("space");
    format = v.find("format");
  } else {
    return std::nullopt;
  }
  if (!name || !path || !bits || !space || !name->is_string() || !path->is_string())
    return std::nullopt;
  // The upper bound is that of the uint8_t field: 16 passes, while 256, negative numbers and
  // fractions are refused.
  auto b = bits->as_u64();
  if (!bits->is_integer() || !b || *b > 255) return std::nullopt;
  Editor e;
  e.name = *name->as_string();
  e.path = *path->as_string();
  e.bits = uint8_t(*b);
  auto s = variant_of<ExportSpace, 5>(*space, export_space_name);
  if (!s) return std::nullopt;
  e.space = *s;
  if (format) {
    auto f = variant_of<ExportFormat, 8>(*format, export_format_name);
    if (!f) return std::nullopt;
    e.format = *f;
  }
  return e;
}

// The state decides what happens to the file: Missing lets a new one be written, and Unreadable
// has it moved aside first. Invalid means it was read but did not parse as an editor list; loading
// leaves such a file alone, saving moves it aside.
enum class FileState { Missing, Unreadable, Invalid, Valid };

// Fills out only for Valid, and out may be null when just the state is wanted.
FileState read_state(const fs::path& file, std::vector<Editor>* out) {
  struct stat st;
  // Only ENOENT counts as missing. A permission error, for example, must not look like a first
  // start.
  if (::stat(file.c_str(), &st) != 0)
    return errno == ENOENT ? FileState::Missing : FileState::Unreadable;
  // Checked before opening, because opening a FIFO for reading would block.
  if (!S_ISREG(st.st_mode)) return FileState::Unreadable;
  std::ifstream in(file, std::ios::binary);
  if (!in) return FileState::Unreadable;
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return FileState::Unreadable;
  auto list = editors_from_json(text);
  if (!list) return FileState::Invalid;
  if (out) *out = std::move(*list);
  return FileState::Valid;
}

// A new file written whole under a temporary name and renamed into place
// only while nothing is there.
bool write_new(const fs::path& file, const std::string& text) {
  static std::atomic<uint64_t> counter{0};
  const fs::path temp =
      file.parent_path() / ("." + file.filename().string() + "." + std::to_string(::getpid()) +
                            "-" + std::to_string(counter++) + ".tmp");
  // O_EXCL refuses a leftover temporary file of the same name instead of writing into it.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // A short write counts as failure. The fsync comes before the rename so that the final name does
  // not appear ahead of its data.
  bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
  // close() stands on the left of && so that it runs even after a failed write.
  ok = ::close(fd) == 0 && ok;
  // If another process created the file in the meantime, the rename fails, its file stays and ours
  // is removed below.
  ok = ok && ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// Directories often carry the execute bit too, hence the regular-file test.
bool is_executable_file(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Directory order is unspecified; sorting makes the first match in find_editors repeatable. A
// folder that cannot be opened gives an empty list.
std::vector<std::string> sorted_names(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Name and Exec of the [Desktop Entry] group; none for hidden entries and
// other types.
std::optional<std::pair<std::string, std::string>> desktop_entry(const fs::path& file) {
  std::ifstream in(file);
  std::string line, group, name, exec, type;
  bool hidden = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') {
      group = line;
      continue;
    }
    // Other groups, such as desktop actions, have their own Name and Exec, which must not replace
    // the main ones.
    if (group != "[Desktop Entry]") continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // Exact comparison leaves out translated keys such as Name[de].
    if (key == "Name") name = value;
    if (key == "Exec") exec = value;
    if (key == "Type") type = value;
    // Once either key is true the entry stays hidden, whatever lines follow.
    if (key == "Hidden" || key == "NoDisplay") hidden = hidden || value == "true";
  }
  if (hidden || type != "Application" || exec.empty()) return std::nullopt;
  return std::make_pair(name, exec);
}

// Changes ASCII letters only, independent of the locale; that is enough for the names in
// known_editor.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask. Without HOME the
// result is relative to the working directory.
fs::path data_home() {
  if (const char* d = std::getenv("XDG_DATA_HOME"); d && d[0] == '/') return d;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : ".") / ".local" / "share";
}

// Splits at colons and drops empty parts: "/a::/b" gives /a and /b. An unset or empty text uses
// the fallback, and an empty fallback gives no folders. For PATH this means an empty part does not
// stand for the working directory.
std::vector<fs::path> split_dirs(const char* text, const char* fallback) {
  std::string all = text && *text ? text : fallback;
  std::vector<fs::path> dirs;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    if (end > start) dirs.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return dirs;
}

}  // namespace

// Writes the object form, with the same name functions that editor_of compares against, so the two
// must change together.
std::string editors_to_json(const std::vector<Editor>& editors) {
  JsonWriter w(JsonWriteOptions{true});
  w.begin_array();
  for (const Editor& e : editors) {
    w.begin_object();
    w.string_member("name", e.name);
    w.string_member("path", e.path);
    w.key("bits");
    w.unsigned_int(e.bits);
    w.string_member("space", export_space_name(e.space));
    w.string_member("format", export_format_name(e.format));
    w.end_object();
  }
  w.end_array();
  return w.take();
}

// All or nothing: one bad entry rejects the whole list, so a later save cannot quietly drop it. An
// empty array is valid and gives an empty list.
std::optional<std::vector<Editor>> editors_from_json(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<Editor> editors;
  for (const JsonValue& v : *parsed->as_array()) {
    auto e = editor_of(v);
    if (!e) return std::nullopt;
    editors.push_back(std::move(*e));
  }
  return editors;
}

fs::path settings_path(const fs::path& catalog) {
  return catalog.parent_path() / "external-editors.json";
}

// Renames x.json to x.json.unreadable, then tries x.json.unreadable-2 and so on. RENAME_NOREPLACE
// protects files set aside earlier; any error other than a taken name ends the search.
std::optional<fs::path> set_aside(const fs::path& file) {
  for (unsigned n = 1; n < 10000; ++n) {
    fs::path aside = file;
    aside += n == 1 ? ".unreadable" : ".unreadable-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
      return aside;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

// A valid list is returned as it is, even when empty, so removed editors are not found again.
// Discovery runs only for a missing or unreadable file.
std::vector<Editor> load_editors(const fs::path& settings,
                                 const std::function<std::vector<Editor>()>& find) {
  std::vector<Editor> editors;
  switch (read_state(settings, &editors)) {
    case FileState::Valid:
      return editors;
    // No editors and no write: the file keeps its content until save_editors moves it aside.
    case FileState::Invalid:
      return {};
    case FileState::Unreadable:
      // If the file cannot be moved, the found editors serve this run but are not stored. Once
      // moved, the case is the same as a missing file.
      if (!set_aside(settings)) return find();
      [[fallthrough]];
    case FileState::Missing:
      editors = find();
      break;
  }
  // The result is ignored on purpose of the return below: the found list is used even if the write
  // fails.
  write_new(settings, editors_to_json(editors));
  return editors;
}

// Content that could not be understood is moved aside before the new list is written. If that move
// fails nothing is saved, so the old file is not overwritten.
void save_editors(const fs::path& settings, const std::vector<Editor>& editors) {
  const FileState state = read_state(settings, nullptr);
  if ((state == FileState::Unreadable || state == FileState::Invalid) && !set_aside(settings))
    return;
  const std::string text = editors_to_json(editors);
  (void)write_file_atomic(settings.string(),
                          std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Maps a raw name to its display name by lower-case prefix: "gimp-2.10" gives GIMP and "Adobe
// Photoshop 2024" gives Photoshop. Unknown names give nullopt.
std::optional<std::string> known_editor(std::string_view name) {
  std::string stem(name);
  while (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, ".app") == 0)
    stem.resize(stem.size() - 4);
  const std::string l = lower(stem);
  static const std::pair<const char*, const char*> kRows[] = {{"adobe photoshop", "Photoshop"},
                                                              {"affinity photo", "Affinity Photo"},
                                                              {"affinity", "Affinity"},
                                                              {"pixelmator pro", "Pixelmator Pro"},
                                                              {"gimp", "GIMP"},
                                                              {"krita", "Krita"}};
  for (const auto& [test, given] : kRows) {
    // "Affinity" must match in full, otherwise "Affinity Designer" would be taken for it.
    const bool exact = std::string_view(given) == "Affinity";
    if (exact ? l == test : l.rfind(test, 0) == 0) return std::string(given);
  }
  return std::nullopt;
}

// The first hit for each display name wins. Desktop entries therefore go before programs, and
// earlier folders before later ones.
std::vector<Editor> find_editors(const std::vector<fs::path>& entry_dirs,
                                 const std::vector<fs::path>& program_dirs) {
  std::vector<Editor> found;
  std::set<std::string> names;
  auto add = [&](const std::string& name, const fs::path& path) {
    if (!names.insert(name).second) return;
    Editor e;
    e.name = name;
    e.path = lossy_utf8(path.string());
    found.push_back(std::move(e));
  };
  for (const fs::path& dir : entry_dirs) {
    for (const std::string& file : sorted_names(dir)) {
      // The length test also drops a file named just ".desktop", which would leave an empty id.
      if (file.size() <= 8 || file.compare(file.size() - 8, 8, ".desktop") != 0) continue;
      auto entry = desktop_entry(dir / file);
      if (!entry) continue;
      const std::string id = file.substr(0, file.size() - 8);
      // Cuts Exec at the first space, then drops the folders: "/usr/bin/gimp-2.10 %U" gives
      // gimp-2.10.
      const std::string program =
          fs::path(entry->second.substr(0, entry->second.find(' '))).filename().string();
      // The part after the last dot: org.kde.krita gives krita. An id without a dot is used whole.
      const std::string last =
          id.substr(id.rfind('.') == std::string::npos ? 0 : id.rfind('.') + 1);
      // Tried in this order until one is known. The path stored is that of the desktop entry, not
      // of its program, so launch() passes on a .desktop path.
      for (const std::string& candidate : {entry->first, program, id, last}) {
        if (auto name = known_editor(candidate)) {
          add(*name, dir / file);
          break;
        }
      }
    }
  }
  // The name is tested first, which spares a stat for nearly every file on PATH.
  for (const fs::path& dir : program_dirs)
    for (const std::string& file : sorted_names(dir))
      if (auto name = known_editor(file); name && is_executable_file(dir / file))
        add(*name, dir / file);
  return found;
}

// The user's own data folder comes first, so its entries win over those installed for the system.
std::vector<Editor> find_editors() {
  std::vector<fs::path> entries{data_home() / "applications"};
  for (const fs::path& d : split_dirs(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share"))
    entries.push_back(d / "applications");
  return find_editors(entries, split_dirs(std::getenv("PATH"), ""));
}

// The chosen file is not checked against the known editors. Bits, space and format keep the
// defaults of Editor.
Editor editor_for(const fs::path& chosen) {
  Editor e;
  std::string stem = chosen.filename().stem().string();
  e.name = stem.empty() || !is_valid_utf8(stem) ? "Editor" : stem;
  e.path = lossy_utf8(chosen.string());
  return e;
}

ExportOptions copy_options(const Editor& editor) {
  ExportOptions o;
  o.format = editor.format;
  o.space = editor.space;
  o.bits = editor.bits;
  o.quality = 90;
  return o;
}

// This already creates the empty file beside the photo: /p/IMG.raw with "tif" gives
// /p/IMG-Edit.tif, then /p/IMG-Edit-2.tif. The caller must fill it or hand it to release_out_path.
Result<fs::path, std::string> edit_copy_path(const fs::path& photo, std::string_view extension) {
  std::string stem = photo.filename().stem().string();
  if (stem.empty() || !is_valid_utf8(stem)) stem = "photo";
  std::set<fs::path> taken;  // the disk alone keeps copies apart
  return export_queue::unique_out_path(photo.parent_path(), stem + "-Edit", extension, taken);
}

Result<void, std::string> make_copy(Engine& engine, const ai::AiRuntime& ai, const fs::path& source,
                                    const Recipe& recipe, const ExportOptions& options,
                                    const fs::path& copy, const BuiltinAssets& assets) {
  // export_one takes a cancel flag; this one is never set, so a copy runs to its end.
  const std::atomic<bool> never{false};
  auto done =
      export_queue::export_one(engine, source, recipe, copy, options, ai, assets, false, never);
  // Removes the claimed file after a failed export if it is still empty.
  if (!done) export_queue::release_out_path(copy);
  return done;
}

// Imports the copy, then stacks it. Source 7 and new photo 9 without a stack pass {7, 7, 9}; with
// stack 3 they pass {3, 7, 9}. An import that adds nothing returns an empty optional, not an
// error, and a failed stacking still returns the new id.
Result<std::optional<int64_t>, CatalogError> add_copy(Catalog& catalog, const fs::path& copy,
                                                      int64_t source,
                                                      std::optional<int64_t> stack) {
  auto report = catalog.import_files({copy});
  if (!report) return err(report.error());
  if (report->added.empty()) return std::optional<int64_t>();
  const int64_t q = report->added.front();
  (void)catalog.stack_photos({stack.value_or(source), source, q});
  return std::optional<int64_t>(q);
}

Result<void, std::string> launch(const Editor& editor, const fs::path& copy) {
  return platform::launch_with(editor.path, copy);
}

std::optional<FileTime> modified_at(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// Reports photos whose file time differs from the one last seen, in either direction, and is at
// least 0.9 seconds old. A file that is absent for the moment is skipped and looked at again on
// the next call.
std::vector<int64_t> changed_copies(std::vector<Watch>& watches,
                                    std::chrono::system_clock::time_point now) {
  std::vector<int64_t> changed;
  const auto now_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  for (Watch& w : watches) {
    auto t = modified_at(w.path);
    if (!t || (w.seen && *w.seen == *t)) continue;
    const int64_t at = t->sec * 1000000000 + t->nsec;
    // seen is left unchanged here, so the change is not lost: a save at 10.0 s polled at 10.5 s is
    // passed over, then reported at 12.0 s. Times in the future wait until the clock reaches them.
    if (at > now_ns || now_ns - at < 900000000) continue;  // the editor may still be writing
    w.seen = t;
    changed.push_back(w.photo);
  }
  return changed;
}

std::string not_found_text(std::string_view editor) {
  return std::string(editor) + " was not found. Choose it again in Settings, External editors.";
}
std::string not_started_text(std::string_view editor) {
  return std::string(editor) + " did not start. Check it in Settings, External editors.";
}
std::string opened_text(std::string_view editor) {
  return "Opened in " + std::string(editor) +
         ". Saves there come back here, stacked with the original.";
}

namespace {
// Shared by the functions below, each of which holds lock while using the other fields. Finished
// copies pass from run_copy to take_copies through it.
struct State {
  std::mutex lock;
  std::vector<Editor> editors;
  std::optional<fs::path> loaded_from;
  std::vector<CopyOutcome> copies;
  std::vector<Watch> watches;
  std::optional<std::chrono::steady_clock::time_point> last_check;
};
State& state() {
  static State s;
  return s;
}
}  // namespace

// Gathers what run_copy needs, so that the copy can be made without the catalog. The checks that
// can fail come before or with the claim of the file name; after it there is no error return that
// would leave an empty file behind.
Result<CopyWork, std::string> copy_work(Catalog& catalog, const Photo& photo, const Recipe* live,
                                        const Editor& editor, size_t editor_index,
                                        const fs::path& models_dir, const BuiltinAssets& assets) {
  std::error_code ec;
  if (!fs::exists(fs::path(editor.path), ec)) return err(not_found_text(editor.name));
  export_queue::JobItem item = export_queue::photo_job(catalog, photo, live);
  if (item.error) return err("The file for the editor was not made: " + *item.error);
  auto copy = edit_copy_path(photo.path, export_queue::format_extension(editor.format));
  if (!copy) return err("The file for the editor was not made: " + copy.error());
  CopyWork work;
  work.source = photo.path;
  work.copy = std::move(*copy);
  work.models_dir = models_dir;
  work.recipe = std::move(item.recipe);
  work.options = export_opts_ui::for_photo(copy_options(editor), photo);
  work.assets = assets;
  work.photo = photo.id;
  work.editor = editor_index;
  return work;
}

// Success and failure both end in a CopyOutcome, with error empty on success, so the caller learns
// of either through take_copies. The lock is taken only to store it, not during the slow export.
void run_copy(CopyWork work) {
  ai::ensure_runtime();
  CopyOutcome outcome{std::nullopt, work.copy, work.photo, work.editor};
  auto engine = Engine::new_headless();
  if (!engine) {
    // make_copy is not reached on this path, so the claimed file has to be released here.
    export_queue::release_out_path(work.copy);
    outcome.error = engine.error().text();
  } else {
    const ai::AiRuntime ai = ai::AiRuntime::make(work.models_dir);
    auto made = make_copy(engine.value(), ai, work.source, work.recipe, work.options, work.copy,
                          work.assets);
    if (!made) outcome.error = made.error();
  }
  std::lock_guard g(state().lock);
  state().copies.push_back(std::move(outcome));
}

// Loads once per settings path and then answers from memory; edits made to the file meanwhile are
// not seen. The lock is held during loading, so concurrent callers do not search twice.
std::vector<Editor> editors_for(const fs::path& settings) {
  std::lock_guard g(state().lock);
  State& s = state();
  if (!s.loaded_from || *s.loaded_from != settings) {
    s.editors = load_editors(settings, [] { return find_editors(); });
    s.loaded_from = settings;
  }
  return s.editors;
}

// Before editors_for has run there is no settings path, so the list is kept in memory only, and
// the first editors_for call replaces it.
void set_editors(const std::vector<Editor>& editors) {
  std::lock_guard g(state().lock);
  if (state().loaded_from) save_editors(*state().loaded_from, editors);
  state().editors = editors;
}

std::vector<std::string> editor_names() {
  std::lock_guard g(state().lock);
  std::vector<std::string> names;
  for (const Editor& e : state().editors) names.push_back(e.name);
  return names;
}

// Empties the list as it returns it, so each outcome is handed out once.
std::vector<CopyOutcome> take_copies() {
  std::lock_guard g(state().lock);
  return std::exchange(state().copies, {});
}

// With seen unset, the file as it stands is reported as one change; set it to the copy's current
// time to hear only of later saves.
void add_watch(Watch watch) {
  std::lock_guard g(state().lock);
  state().watches.push_back(std::move(watch));
}

std::vector<int64_t> poll_watches(bool* watching) {
  std::lock_guard g(state().lock);
  State& s = state();
  // Set before the early return, so the answer is right even when this call checks nothing.
  if (watching) *watching = !s.watches.empty();
  // The steady clock spaces the checks 1.5 seconds apart whatever happens to the wall clock. File
  // times need the system clock, which is read separately below.
  const auto now = std::chrono::steady_clock::now();
  if (s.watches.empty() || (s.last_check && now - *s.last_check < std::chrono::milliseconds(1500)))
    return {};
  s.last_check = now;
  return changed_copies(s.watches, std::chrono::system_clock::now());
}

}  // namespace quenlory::ext_editors
