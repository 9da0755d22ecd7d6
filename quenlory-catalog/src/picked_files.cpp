// The files picked in the program's open-file dialogs, kept in one meta row
// as {"pictures": [...], "profiles": [...], "luts": [...], "skies": [...]}
// so that every face of the program (window, export, agent server) accepts
// exactly those paths.
#include <algorithm>

#include "catalog/catalog.h"
#include "catalog/sql.h"
#include "contract/json.h"
#include "contract/utf8.h"

namespace quenlory {
namespace {

// Stores the picked paths as one JSON object in a single row of the meta table. Recording a file
// reads the object, extends the list of its kind and writes the whole object back, so the other
// lists are carried along. read_record turns a missing row, a failed read or text that is not an
// object into an empty record, which then looks like nothing picked. Its query spells this key
// out, so both must change together.
constexpr std::string_view kKey = "picked";

// These names are part of the stored data and are repeated in picked_files. The last return serves
// values outside the enum.
const char* list_key(Catalog::PickedKind kind) {
  switch (kind) {
    case Catalog::PickedKind::Picture:
      return "pictures";
    case Catalog::PickedKind::Profile:
      return "profiles";
    case Catalog::PickedKind::Lut:
      return "luts";
    case Catalog::PickedKind::Sky:
      return "skies";
  }
  return "pictures";
}

JsonObject read_record(sqlite3* db) {
  auto st = sql::Stmt::prepare(db, "SELECT value FROM meta WHERE key = 'picked'");
  if (!st) return {};
  auto row = st->step();
  if (!row || !*row) return {};
  auto text = st->text(0);
  if (!text) return {};
  auto parsed = parse_json(text.value());
  if (!parsed || !parsed.value().as_object()) return {};
  return *parsed.value().as_object();
}

// A missing list, or one that is not an array, gives no paths; entries that are empty or not
// strings are skipped.
std::vector<std::filesystem::path> paths_of(const JsonObject& record, const char* key) {
  std::vector<std::filesystem::path> out;
  const JsonValue* list = record.find(key);
  if (!list || !list->as_array()) return out;
  for (const JsonValue& v : *list->as_array())
    if (const std::string* s = v.as_string(); s && !s->empty()) out.emplace_back(*s);
  return out;
}

}  // namespace

Result<void, CatalogError> Catalog::record_picked_file(PickedKind kind,
                                                       const std::filesystem::path& path) {
  sqlite3* db = conn.get();
  JsonObject record = read_record(db);
  // The path is made valid UTF-8 first, so the comparison with stored entries and the new entry
  // use the same form.
  std::string text = lossy_utf8(path.string());
  JsonValue::Array list;
  if (const JsonValue* old = record.find(list_key(kind)); old && old->as_array())
    list = *old->as_array();
  // A file picked again keeps its place in the list and is not added twice.
  if (std::none_of(list.begin(), list.end(),
                   [&](const JsonValue& v) { return v == JsonValue(text); }))
    list.emplace_back(text);
  record.set(list_key(kind), JsonValue(std::move(list)));
  return sql::exec(db, "INSERT OR REPLACE INTO meta(key, value) VALUES (?1, ?2)",
                   {std::string(kKey), write_json(JsonValue(std::move(record)))});
}

Catalog::PickedFiles Catalog::picked_files() {
  JsonObject record = read_record(conn.get());
  // The values fill PickedFiles by position, so their order must follow its fields.
  return {paths_of(record, "pictures"), paths_of(record, "profiles"), paths_of(record, "luts"),
          paths_of(record, "skies")};
}

}  // namespace quenlory
