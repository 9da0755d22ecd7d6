// The presets stores and edit sync: reading and writing a presets.json of
// 1000 presets with masks, loading 50 saved export presets (done every
// frame the export panel shows), and syncing a three-edit recipe onto 1000
// photos of a real catalog beside the sqlite3 program running the same
// statements, one transaction per photo.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/sql.h"
#include "ui/dialogs/presets/export_presets.h"
#include "ui/dialogs/presets/user_presets.h"
#include "ui/dialogs/sync/sync.h"

namespace {

namespace fs = std::filesystem;
using namespace quenlory;

constexpr int kPresets = 1000;
constexpr int kPhotos = 1000;

fs::path folder() { return fs::temp_directory_path() / "quenlory-bench-ui-presets"; }

// Unlike assert, this also runs in release builds, so calls with side effects, such as a commit,
// can stand inside it.
void must(bool ok) {
  if (!ok) std::abort();
}

Edit edit(const char* tool, ParamMap params) { return Edit{new_id(), tool, true, params, {}}; }

// Contrast cycles through 10 to 16 (preset 9 gets 12), so neighbouring presets differ. The mask, a
// linear node and a brush node with one three-point stroke, sits on the second edit, the colour
// one.
std::vector<UserPreset> presets() {
  std::vector<UserPreset> out;
  for (int i = 0; i < kPresets; ++i) {
    Recipe r;
    r.edits = {edit("light", {{"contrast", 10 + i % 7}, {"exposure", 0.25}}),
               edit("color", {{"vibrance", 18}})};
    Mask m;
    MaskNode linear;
    linear.id = new_id();
    linear.shape.v = MaskShape::Linear{{0.5f, 0.0f}, {0.5f, 1.0f}};
    MaskNode brush;
    brush.id = new_id();
    brush.shape.v = MaskShape::Brush{
        {Stroke{{{0.25f, 0.5f}, {0.5f, 0.5f}, {0.75f, 0.5f}}, 40.0f, 0.5f, 1.0f, std::nullopt}}};
    m.nodes = {linear, brush};
    r.edits[1].mask = m;
    out.push_back(user_presets::preset_of("Preset " + std::to_string(i), "My presets", r));
  }
  return out;
}

// The text is made before the loop, so only parsing is timed; the size check aborts if a preset is
// dropped.
void BM_PresetsRead(benchmark::State& state) {
  const std::string text = user_presets::write_presets(presets());
  for (auto _ : state) {
    auto read = user_presets::read_presets(text);
    must(read && read->size() == kPresets);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_PresetsRead)->Unit(benchmark::kMillisecond);

void BM_PresetsWrite(benchmark::State& state) {
  fs::create_directories(folder());
  const fs::path path = folder() / "presets.json";
  user_presets::Loaded<UserPreset> store{presets(), {}};
  // An empty result means success. Every iteration writes the same path, so all but the first
  // replace an existing file.
  for (auto _ : state) must(user_presets::save_presets(store, path).empty());
}
BENCHMARK(BM_PresetsWrite)->Unit(benchmark::kMillisecond);

void BM_ExportPresetsLoad(benchmark::State& state) {
  fs::create_directories(folder());
  const fs::path path = folder() / "export-presets.json";
  // The folder's name is the same for every run, so presets left by an earlier one are cleared
  // before the count of 50 is checked.
  fs::remove(path);
  for (int i = 0; i < 50; ++i) {
    // Cycles through the first four built-in presets, which must exist; quality runs from 50 to
    // 99, so no two saved presets are equal.
    ExportOptions o = export_presets::builtin()[i % 4].opts;
    o.quality = static_cast<uint8_t>(50 + i);
    must(bool(export_presets::save(path, "Preset " + std::to_string(i), o)));
  }
  for (auto _ : state) must(export_presets::load(path).size() == 50);
}
BENCHMARK(BM_ExportPresetsLoad)->Unit(benchmark::kMicrosecond);

// Starts from a new file because the photo ids 1 to 1000 are inserted explicitly and would collide
// with existing rows. The handle `h` belongs to `c`, so it is valid only inside this function;
// callers get the path and open the catalog themselves.
fs::path sync_catalog() {
  const fs::path db = folder() / "sync.sqlite";
  fs::remove(db);
  auto c = Catalog::open(db);
  must(bool(c));
  sqlite3* h = c->conn.get();
  // One transaction around all the inserts avoids a commit for each photo during setup.
  auto tx = sql::Transaction::begin(h);
  must(bool(tx));
  must(bool(sql::exec(h, "INSERT INTO root(path) VALUES ('/photos')")));
  for (int i = 1; i <= kPhotos; ++i) {
    const std::string name = "IMG_" + std::to_string(i) + ".jpg";
    must(bool(sql::exec(h,
                        "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added, "
                        "batch, width, height) VALUES (?1, ?2, ?3, ?3, 'jpg', '/photos', 'image', "
                        "0, 1, 6000, 4000)",
                        {std::int64_t{i}, "/photos/" + name, name})));
  }
  must(bool(tx->commit()));
  return db;
}

Recipe three_edits() {
  Recipe r;
  r.edits = {edit("light", {{"contrast", 20}}), edit("color", {{"vibrance", 12}}),
             edit("vignette", {{"amount", -15}})};
  return r;
}

void BM_SyncMany(benchmark::State& state) {
  fs::create_directories(folder());
  const fs::path db = sync_catalog();
  auto c = Catalog::open(db);
  must(bool(c));
  std::vector<std::int64_t> ids;
  // The ids must match those sync_catalog() inserted.
  for (int i = 1; i <= kPhotos; ++i) ids.push_back(i);
  const Recipe source = three_edits();
  for (auto _ : state) {
    auto out = sync::apply_to_many(*c, source, {"light", "color", "vignette"}, ids, "Sync edits",
                                   std::nullopt);
    // Later iterations apply the same recipe to photos that already have it, and must still count
    // all 1000 as changed.
    must(out.changed == kPhotos);
  }
}
BENCHMARK(BM_SyncMany)->Unit(benchmark::kMillisecond)->Iterations(3);

// The sqlite3 program running the statements of one store per photo.
void BM_SyncManySqlite3(benchmark::State& state) {
  fs::create_directories(folder());
  const fs::path db = sync_catalog();
  // Serialized once and pasted between single quotes in the script, so the text must contain no
  // apostrophe.
  const std::string json = Recipe::to_json_string(Recipe::sanitize(three_edits()));
  const fs::path script = folder() / "sync.sql";
  {
    // The inner scope closes the stream, so the script is fully on disk before sqlite3 reads it.
    std::ofstream s(script);
    for (int i = 1; i <= kPhotos; ++i) {
      // The read stays outside the transaction and the three writes inside, giving 1000 commits a
      // run. OR REPLACE lets the script run again on the same catalog, while history gains another
      // 1000 rows each time.
      s << "SELECT json FROM recipe WHERE photo = " << i << ";\nBEGIN;\n"
        << "INSERT OR REPLACE INTO recipe(photo, json) VALUES (" << i << ", '" << json << "');\n"
        << "UPDATE photo SET edited = 1, edited_at = 1, rev = rev + 1, recipe_rev = recipe_rev "
           "+ 1 WHERE id = "
        << i << ";\n"
        << "INSERT INTO history(photo, label, at, json) VALUES (" << i << ", 'Sync edits', 1, '"
        << json << "');\nCOMMIT;\n";
    }
  }
  const std::string cmd =
      "sqlite3 -cmd 'PRAGMA journal_mode=WAL' -cmd 'PRAGMA synchronous=NORMAL' '" + db.string() +
      "' < '" + script.string() + "' > /dev/null";
  for (auto _ : state) must(std::system(cmd.c_str()) == 0);
}
BENCHMARK(BM_SyncManySqlite3)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
