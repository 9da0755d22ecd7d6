/*
 * Keeps export presets: a fixed set of built-in ones and the user's own, stored as a JSON array in
 * a file next to the catalogue. Nothing is cached, so saving and removing both load the file,
 * change the list and write it back whole. The state found while loading travels with the items
 * into the write, which may report the path where an unreadable old file was kept. Parsing is
 * strict and writing puts out the same two fields that parsing demands.
 */
#include "ui/dialogs/presets/export_presets.h"

#include <algorithm>
#include <cstdlib>

#include "contract/json.h"
#include "ui/dialogs/presets/store_file.h"

namespace quenlory {

namespace fs = std::filesystem;

namespace json_write {

// Turns the whole list into pretty-printed text. An empty list gives an empty array, which read
// accepts again.
std::string export_presets(const std::vector<ExportPreset>& presets) {
  JsonValue::Array list;
  for (const ExportPreset& p : presets) {
    JsonValue opts = export_options_to_json(p.opts);
    // The border width as its shortest 32-bit text, not the widened value.
    if (p.opts.border) {
      JsonValue* border = opts.as_object()->find("border");
      const std::string width = json_float32_text(p.opts.border->width);
      // A width of 0.1f would widen to 0.10000000149011612; going through its short text stores
      // 0.1 instead. If the text is "null", the value that the options conversion wrote stays.
      if (width != "null") (*border->as_object())["width"] = std::strtod(width.c_str(), nullptr);
    }
    // Insertion order keeps the name ahead of the options in the file.
    JsonObject o(JsonObject::Order::Insertion);
    o.append("name", p.name);
    o.append("opts", std::move(opts));
    list.push_back(std::move(o));
  }
  JsonWriteOptions w;
  w.pretty = true;
  return write_json(JsonValue(std::move(list)), w);
}

}  // namespace json_write

namespace export_presets {

namespace {

using State = store_file::Loaded<ExportPreset>;

State load_state(const fs::path& path) { return store_file::load<ExportPreset>(path, read); }

// The state must come from loading this same path, since the save is told through it how the old
// file was found. A path in the result names the kept copy of the old file.
Result<std::optional<fs::path>, std::string> write(State& s, const fs::path& path) {
  fs::path tmp = path;
  // Appends to the full file name, giving "export-presets.json.tmp" in the same folder.
  tmp += ".tmp";
  return store_file::save(s.state, path, tmp, json_write::export_presets(s.items));
}

ExportOptions base(uint8_t quality, std::optional<uint32_t> max_edge, bool sharpen) {
  ExportOptions o;
  o.quality = quality;
  o.max_edge = max_edge;
  o.sharpen_for_screen = sharpen;
  return o;
}

}  // namespace

// The order here is the order of the pills on screen. Fields that base does not set keep the
// defaults of ExportOptions.
std::vector<ExportPreset> builtin() {
  ExportOptions social = base(90, 1350, true);
  social.border = ExportBorder{6.0f, {255, 255, 255}, std::pair<uint32_t, uint32_t>(4, 5)};
  ExportOptions print = base(90, std::nullopt, false);
  print.format = ExportFormat::Tiff;
  print.space = ExportSpace::AdobeRgb;
  print.bits = 16;
  return {{"Web", base(85, 2048, true)},
          {"Full size JPEG", base(95, std::nullopt, false)},
          {"Social 4:5, white border", social},
          {"Print, 16-bit TIFF", print}};
}

// Swaps just the file name: "photos/catalog.db" gives "photos/export-presets.json".
fs::path file_path(const fs::path& catalog) {
  fs::path p = catalog;
  p.replace_filename("export-presets.json");
  return p;
}

// One bad entry rejects the whole text, so callers get a complete list or an error. Extra fields
// in an entry are ignored.
Result<std::vector<ExportPreset>, std::string> read(std::string_view text) {
  JsonReadOptions ro;
  // Repeated keys are kept so that the count check below can see and refuse them. That check is
  // also why the later find calls are used without a null test.
  ro.duplicates = JsonDuplicates::KeepAll;
  auto v = parse_json(text, ro);
  if (!v) return err(v.error().describe());
  const JsonValue::Array* a = v->as_array();
  if (!a) return err(std::string("expected an array"));
  std::vector<ExportPreset> out;
  for (const JsonValue& e : *a) {
    const JsonObject* o = e.as_object();
    if (!o) return err(std::string("a preset must be an object"));
    if (o->count("name") != 1 || o->count("opts") != 1)
      return err(std::string("a preset needs one `name` and one `opts`"));
    const std::string* name = o->find("name")->as_string();
    if (!name) return err(std::string("field `name` must be a string"));
    auto opts = export_options_from_json(*o->find("opts"));
    if (!opts) return err(opts.error());
    out.push_back({*name, std::move(*opts)});
  }
  return out;
}

std::vector<ExportPreset> load(const fs::path& path) { return load_state(path).items; }

// Replaces by exact name and appends at the end: saving B into A, B, C gives A, C, B. The items
// are moved into the result only after the write has used them.
Result<Saved, std::string> save(const fs::path& path, const std::string& name,
                                const ExportOptions& options) {
  State s = load_state(path);
  std::erase_if(s.items, [&](const ExportPreset& p) { return p.name == name; });
  s.items.push_back({name, options});
  auto written = write(s, path);
  if (!written) return err(written.error());
  return Saved{std::move(s.items), *written};
}

// Writes the file even if no preset has this name; if several share it, all of them go.
Result<std::optional<fs::path>, std::string> remove(const fs::path& path, const std::string& name) {
  State s = load_state(path);
  std::erase_if(s.items, [&](const ExportPreset& p) { return p.name == name; });
  return write(s, path);
}

std::vector<ExportPreset> pills(const std::vector<ExportPreset>& saved) {
  std::vector<ExportPreset> out = builtin();
  out.insert(out.end(), saved.begin(), saved.end());
  return out;
}

// Looks for an equal preset, not just an equal name. A saved "Web" with other options than the
// built-in one is therefore told apart from it.
bool shows_delete(const std::vector<ExportPreset>& saved, const ExportPreset& pill) {
  return std::find(saved.begin(), saved.end(), pill) != saved.end();
}

// Trims the ends and keeps inner spaces: "  Web print " has its first letter at 2 and last at 10,
// so 9 characters are taken. A blank field gives no value and writes nothing; otherwise the text
// is a status for the user, for success and failure alike.
std::optional<std::string> save_from_field(const fs::path& path, const std::string& field,
                                           const ExportOptions& options) {
  const auto first = field.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return std::nullopt;
  const auto last = field.find_last_not_of(" \t\n\r\f\v");
  const std::string name = field.substr(first, last - first + 1);
  auto saved = save(path, name, options);
  if (!saved) return "Could not save the preset: " + saved.error();
  std::string status = "Saved export preset " + name;
  if (saved->kept)
    status +=
        ". The old export presets file could not be read; it was kept as " + saved->kept->string();
  return status;
}

}  // namespace export_presets
}  // namespace quenlory
