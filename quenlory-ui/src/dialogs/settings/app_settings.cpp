// Reading and rewriting app-settings.json.
#include "ui/dialogs/settings/app_settings.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <span>
#include <sstream>

#include "codecs/atomic_file.h"

namespace quenlory::updates {
namespace {

namespace fs = std::filesystem;

// The file's object, or the reason it is none; `missing` when there is no file.
Result<JsonObject, std::string> load(const fs::path& path, bool& missing) {
  missing = false;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Kept at once, because the file check below can overwrite errno.
    const int e = errno;
    std::error_code ec;
    // symlink_status looks at the name itself and does not follow it. A link whose target is gone
    // therefore counts as present, and set_updates_on will not start a new file over it.
    missing = !fs::exists(fs::symlink_status(path, ec));
    return err(path.string() + ": " + std::strerror(e));
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return err(path.string() + ": " + std::strerror(errno));
  auto v = parse_json(text.str());
  if (!v) return err(path.string() + ": " + v.error().describe());
  if (!v->is_object()) return err(path.string() + ": not a JSON object");
  return std::move(*v->as_object());
}

}  // namespace

// The file sits beside the catalog. A catalog given as a bare file name has an empty parent path,
// and the current folder is used instead.
fs::path settings_path(const fs::path& catalog) {
  const fs::path folder = catalog.parent_path();
  return (folder.empty() ? fs::path(".") : folder) / "app-settings.json";
}

// For readers that can do with defaults: a missing, unreadable or malformed file all give an empty
// object.
JsonObject read_settings(const fs::path& path) {
  bool missing = false;
  auto o = load(path, missing);
  return o ? std::move(*o) : JsonObject{};
}

// Updates are off only when the file holds a plain false; a missing key or a value of another type
// counts as on.
bool updates_on(const fs::path& path) {
  const JsonObject o = read_settings(path);
  const JsonValue* v = o.find("updates");
  return v && v->is_bool() ? *v->as_bool() : true;
}

// Reads the file first so that its other keys survive the rewrite. Returns the error text, or
// nullopt once saved.
std::optional<std::string> set_updates_on(const fs::path& path, bool on) {
  bool missing = false;
  auto loaded = load(path, missing);
  // Only a missing file may start from an empty object. One that exists but cannot be read or
  // parsed is left alone, as writing would lose its contents.
  if (!loaded && !missing) return std::move(loaded).error();
  JsonObject o = loaded ? std::move(*loaded) : JsonObject{};
  o.set("updates", on);
  JsonWriteOptions pretty;
  pretty.pretty = true;
  const std::string text = write_json(JsonValue(std::move(o)), pretty);
  auto written = write_file_atomic(
      path.string(), std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (!written) return written.error().message;
  return std::nullopt;
}

}  // namespace quenlory::updates
