// Organising a large library: duplicate grouping of 50,000 candidates, face
// grouping of 10,000 faces around 300 people, backups and restore of a
// 100,000-photo catalog beside the sqlite3 program doing the same copies,
// the album list with 20 smart albums, and the folder and date trees.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/sql.h"

namespace {

namespace fs = std::filesystem;
using namespace quenlory;

// These sizes take effect when the catalog is filled, which happens when its file does not exist.
// After a change, delete the folder or the old data is measured.
constexpr int kPhotos = 100000;
// Must not exceed kPhotos, because face f is stored on photo f.
constexpr int kFaces = 10000;
constexpr int kPeople = 300;
constexpr int kDims = 128;

fs::path folder() { return fs::temp_directory_path() / "quenlory-bench-catalog-organize"; }
fs::path catalog_file() { return folder() / "catalog.sqlite"; }

// Unlike assert, this also evaluates its argument and stops the program in builds with NDEBUG, so
// calls with side effects can stand inside it.
void must(bool ok) {
  if (!ok) std::abort();
}

// Scales a vector to length 1: {3, 4} has length 5 and becomes {0.6, 0.8}. The input must not be
// all zeros, which would divide by zero.
std::vector<float> unit(std::vector<float> v) {
  float n = 0;
  for (float x : v) n += x * x;
  n = std::sqrt(n);
  for (float& x : v) x /= n;
  return v;
}

// Fills an empty catalog through direct SQL in one transaction, which spares a commit for each of
// the several hundred thousand rows. One generator with a fixed seed feeds the whole fill, so
// adding or moving a draw changes the data after it.
void fill(Catalog& c) {
  std::mt19937 rng(11);
  std::normal_distribution<float> gauss;
  sqlite3* db = c.conn.get();
  auto tx = sql::Transaction::begin(db);
  must(bool(tx));
  static const char* cameras[] = {"Nikon Z6", "Canon R5", "Sony A7", "Fujifilm X-T4"};
  // Ids run from 1 to 60 to match the draw for photo_keyword below. Every fifth name is a place,
  // the others topics: k = 0 gives place|p0 and k = 1 gives topic|t1.
  for (int k = 0; k < 60; ++k)
    must(bool(
        sql::exec(db, "INSERT INTO keyword(id, name) VALUES (?1, ?2)",
                  {std::int64_t{k + 1}, (k % 5 ? "topic|t" : "place|p") + std::to_string(k)})));
  must(bool(sql::exec(db, "INSERT INTO root(path) VALUES ('/photos')")));
  for (int i = 1; i <= kPhotos; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%06d.jpg", i);
    // The year part changes from photo to photo and the second part every 500 photos: photo 501
    // goes to /photos/2001/1. That makes 4,001 leaf folders, most with 25 photos, for the folder
    // tree to work on.
    const std::string dir =
        "/photos/" + std::to_string(2000 + i % 20) + "/" + std::to_string(i / 500);
    // Milliseconds since 1970 in whole seconds, spread over about 6.3 years and ending just before
    // the added time used below. The cast comes first because the product needs more than 32 bits.
    const std::int64_t taken = 1500000000000 + static_cast<std::int64_t>(rng() % 200000000) * 1000;
    // Values in a braced list are evaluated from left to right, so the random draws keep their
    // order. ?3 serves as name and name_key, and ?6 gives both the time and its UTC day. ISO is
    // 100 shifted by 0 to 5, thus 100 to 3200; a width of 6000 or 3000 against a height of 4000
    // gives landscape or portrait.
    must(bool(sql::exec(
        db,
        "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added, taken, day, camera, "
        "batch, rating, iso, favorite, width, height) VALUES (?1, ?2, ?3, ?3, 'jpg', ?4, 'image', "
        "?5, ?6, date(?6 / 1000, 'unixepoch'), ?7, 1, ?8, ?9, ?10, ?11, 4000)",
        {std::int64_t{i}, dir + "/" + name, std::string(name), dir, std::int64_t{1700000000000},
         taken, std::string(cameras[rng() % 4]), std::int64_t(rng() % 6),
         double(100 << (rng() % 6)), std::int64_t(rng() % 10 == 0),
         std::int64_t(rng() % 2 ? 6000 : 3000)})));
    must(bool(sql::exec(db, "INSERT INTO photo_text(id, text) VALUES (?1, ?2)",
                        {std::int64_t{i}, std::string(name)})));
    // Both draws can pick the same keyword, for about one photo in sixty. OR IGNORE covers that
    // repeated pair, and the photo then has one keyword.
    for (int k = 0; k < 2; ++k)
      must(bool(sql::exec(db, "INSERT OR IGNORE INTO photo_keyword(photo, keyword) VALUES (?1, ?2)",
                          {std::int64_t{i}, std::int64_t(rng() % 60 + 1)})));
  }
  // Faces around 300 people, one per photo of the first 10,000.
  std::vector<std::vector<float>> centres(kPeople);
  // Normal draws scaled to length 1 point in random directions, and in 128 dimensions two of them
  // are nearly at right angles, so the people are far apart.
  for (auto& v : centres) {
    v.resize(kDims);
    for (float& x : v) x = gauss(rng);
    v = unit(v);
  }
  for (int f = 1; f <= kFaces; ++f) {
    auto v = centres[rng() % kPeople];
    // The noise has a length of about 0.03 * sqrt(128) = 0.34. A face keeps a cosine of about 0.95
    // to its centre, and two faces of one person about 0.90 to each other.
    for (float& x : v) x += 0.03f * gauss(rng);
    v = unit(v);
    must(bool(sql::exec(db, "INSERT INTO face(photo, box, vector) VALUES (?1, '[0,0,0.5,0.5]', ?2)",
                        {std::int64_t{f}, sql::blob_from_floats(v)})));
  }
  const char* rules[] = {
      R"({"field":"rating","op":"atLeast","value":4})",
      R"({"field":"camera","op":"is","value":"Nikon Z6"})",
      R"({"field":"keyword","op":"is","value":"place"})",
      R"({"field":"keyword","op":"has","value":"t1"})",
      R"({"field":"iso","op":"between","value":[200,800]})",
      R"({"field":"favorite","op":"is","value":true})",
      R"({"field":"orientation","op":"is","value":"landscape"})",
      R"({"field":"name","op":"has","value":"_00"})",
      R"({"field":"folder","op":"has","value":"2005"})",
      R"({"field":"takenAt","op":"atLeast","value":1600000000000})",
  };
  // Each album joins rule a with rule a + 3, modulo the ten rules above, so a change in their
  // number must change both moduli. Album 0 wants a rating of at least 4 and a keyword with t1;
  // odd albums accept either rule.
  for (int a = 0; a < 20; ++a) {
    const std::string filter = std::string(R"({"match":")") + (a % 2 ? "any" : "all") +
                               R"(","rules":[)" + rules[a % 10] + "," + rules[(a + 3) % 10] + "]}";
    must(bool(sql::exec(db, "INSERT INTO album(name, kind, filter) VALUES (?1, 'smart', ?2)",
                        {"smart " + std::to_string(a), filter})));
  }
  must(bool(tx->commit()));
}

Catalog& catalog() {
  static Catalog cat = [] {
    // Has to be read before the open, after which the file exists and a new catalog could not be
    // told from an old one.
    const bool fresh = !fs::exists(catalog_file());
    auto c = Catalog::open(catalog_file());
    must(bool(c));
    if (fresh) fill(*c);
    return std::move(c).value();
  }();
  return cat;
}

// Removes what a timed copy leaves behind. The error_code forms make a missing file no error, and
// the catalog and restore-source.sqlite stay.
void clear_backups() {
  std::error_code ec;
  fs::remove_all(folder() / "Backups", ec);
  fs::remove(folder() / "out.sqlite", ec);
}

void sh(const std::string& cmd) { must(std::system(cmd.c_str()) == 0); }

// The sqlite3 program's own copy of the catalog, for comparison.
void sqlite3_vacuum_into() {
  // VACUUM INTO refuses a target that already has content, so clear_backups must run before each
  // call. The shell takes the double quotes, and SQL gets the single quotes around the file name.
  sh("sqlite3 '" + catalog_file().string() + "' \"VACUUM INTO '" +
     (folder() / "out.sqlite").string() + "'\"");
}

void BM_DuplicateGroups(benchmark::State& state) {
  std::mt19937_64 rng(5);
  std::vector<DupRow> rows(50000);
  char hex[17];
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].id = static_cast<std::int64_t>(i + 1);
    // Sixteen hex digits with leading zeros, plus the terminating null, fill the 17 bytes. Random
    // hashes differ in about 32 of 64 bits, so close pairs are rare and the time goes into the
    // search.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(rng()));
    rows[i].dhash = hex;
    rows[i].width = 6000;
    rows[i].height = 4000;
  }
  size_t groups = 0;
  for (auto _ : state) groups = dups::group(rows).size();
  state.counters["groups"] = static_cast<double>(groups);
}
BENCHMARK(BM_DuplicateGroups)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GroupFaces(benchmark::State& state) {
  auto& cat = catalog();
  std::uint64_t assigned = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Grouping writes its result into the catalog, so each iteration first undoes the last one.
    // The faces let go of their person before the person rows are deleted.
    must(bool(sql::batch(cat.conn.get(), "UPDATE face SET person = NULL; DELETE FROM person;")));
    state.ResumeTiming();
    auto r = cat.group_faces();
    must(bool(r));
    assigned = *r;
  }
  state.counters["faces"] = static_cast<double>(assigned);
  // Counts the people left by the last iteration. The faces were drawn around 300 centres, so a
  // number far from 300 means the grouping behaves differently.
  state.counters["people"] = std::stod(
      std::to_string(sql::query_int(cat.conn.get(), "SELECT COUNT(*) FROM person").value_or(0)));
}
BENCHMARK(BM_GroupFaces)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CreateBackup(benchmark::State& state) {
  auto& cat = catalog();
  for (auto _ : state) {
    state.PauseTiming();
    clear_backups();
    state.ResumeTiming();
    must(bool(cat.create_backup("manual")));
  }
  clear_backups();
}
BENCHMARK(BM_CreateBackup)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Sqlite3VacuumInto(benchmark::State& state) {
  // Called for its effect: the file must exist and be filled before the sqlite3 program copies it.
  catalog();
  for (auto _ : state) {
    state.PauseTiming();
    clear_backups();
    state.ResumeTiming();
    sqlite3_vacuum_into();
  }
  clear_backups();
}
BENCHMARK(BM_Sqlite3VacuumInto)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RestoreFrom(benchmark::State& state) {
  auto& cat = catalog();
  const auto backup = folder() / "restore-source.sqlite";
  std::error_code ec;
  // A backup from an earlier run may not match the present catalog, so it is replaced. The new one
  // is left in the folder, where BM_Sqlite3VacuumAndRestore reads it.
  fs::remove(backup, ec);
  must(bool(cat.backup_to(backup)));
  for (auto _ : state) {
    state.PauseTiming();
    clear_backups();
    state.ResumeTiming();
    // The backup was taken from this same catalog, so the benchmarks that follow find the same
    // data.
    must(bool(cat.restore_from(backup)));
  }
  clear_backups();
}
BENCHMARK(BM_RestoreFrom)->Unit(benchmark::kMillisecond)->Iterations(5);

// What the restore does by hand: a copy of the catalog, then .restore.
void BM_Sqlite3VacuumAndRestore(benchmark::State& state) {
  catalog();
  // Written by BM_RestoreFrom, which has to have run before, in this process or an earlier one.
  const auto backup = folder() / "restore-source.sqlite";
  for (auto _ : state) {
    state.PauseTiming();
    clear_backups();
    state.ResumeTiming();
    sqlite3_vacuum_into();
    sh("sqlite3 '" + catalog_file().string() + "' \".restore '" + backup.string() + "'\"");
  }
  clear_backups();
}
BENCHMARK(BM_Sqlite3VacuumAndRestore)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Albums(benchmark::State& state) {
  auto& cat = catalog();
  std::int64_t total = 0;
  for (auto _ : state) {
    // Reset for each pass, so the counter shows the members of one listing and not a sum that
    // grows with the iterations.
    total = 0;
    for (const auto& a : cat.albums()) total += a.count;
  }
  state.counters["members"] = static_cast<double>(total);
}
BENCHMARK(BM_Albums)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Trees(benchmark::State& state) {
  auto& cat = catalog();
  for (auto _ : state) {
    auto t = cat.folder_tree();
    auto d = cat.day_counts();
    // Both results are checked before d->days is read; the date tree is built from the day counts
    // of the same pass.
    must(t && d);
    benchmark::DoNotOptimize(tree::build_date_tree(d->days));
  }
}
BENCHMARK(BM_Trees)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
