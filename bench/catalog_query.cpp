// The library query on a catalog of 100,000 photos: a three-character text
// search sorted by capture time. The catalog is made once under the
// temporary folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/sql.h"

namespace {

namespace fs = std::filesystem;
using namespace quenlory;

constexpr int kPhotos = 100000;

Catalog& catalog() {
  static Catalog cat = [] {
    // An existing file is used as it is. A change to the data made below therefore shows only
    // under another folder name or after this folder is deleted.
    const fs::path file =
        fs::temp_directory_path() / "quenlory-bench-catalog-query-2" / "catalog.sqlite";
    // Read before the open, which leaves a file in place either way.
    const bool fresh = !fs::exists(file);
    auto c = Catalog::open(file);
    if (!c) std::abort();
    if (fresh) {
      // Sixty keywords, two a photo: a word matches about one photo in thirty.
      std::vector<std::string> words = {"harbour",  "sunset", "mountain", "family",
                                        "street",   "forest", "beach",    "city",
                                        "portrait", "snow",   "river",    "market"};
      // Brings the twelve words to sixty, the number that the draws below use as their modulus.
      for (int w = 0; w < 48; ++w) words.push_back("topic" + std::to_string(w));
      static const char* cameras[] = {"Nikon Z6", "Canon R5", "Sony A7", "Fujifilm X-T4"};
      std::mt19937 rng(7);
      sqlite3* db = c->conn.get();
      auto tx = sql::Transaction::begin(db);
      if (!tx) std::abort();
      for (int i = 1; i <= kPhotos; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%06d.jpg", i);
        const std::string folder = "/photos/" + std::to_string(i / 1000);
        const std::string camera = cameras[rng() % 4];
        // A given word is missed by both draws with a chance of (59/60)^2, so it is on about 3.3%
        // of the photos, some 3,300 of them. The same word may be drawn twice.
        const std::string kw = words[rng() % 60] + " " + words[rng() % 60];
        // Whole seconds in milliseconds since 1970. The value is widened before the
        // multiplication, as the product does not fit in 32 bits.
        const std::int64_t taken =
            1500000000000 + static_cast<std::int64_t>(rng() % 200000000) * 1000;
        auto r = sql::exec(db,
                           "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added, "
                           "taken, day, camera, batch) VALUES (?1, ?2, ?3, ?3, 'jpg', ?4, 'image', "
                           "?5, ?6, date(?6 / 1000, 'unixepoch'), ?7, 1)",
                           {std::int64_t{i}, folder + "/" + name, std::string(name), folder,
                            std::int64_t{1700000000000}, taken, camera});
        // The searchable text sits in its own table under the id of the photo, as in
        // "IMG_000001.jpg Nikon Z6  harbour snow". Without this row a text search has no words to
        // find for the photo.
        auto t = sql::exec(db, "INSERT INTO photo_text(id, text) VALUES (?1, ?2)",
                           {std::int64_t{i}, std::string(name) + " " + camera + "  " + kw});
        if (!r || !t) std::abort();
      }
      // The rows become permanent here together; one commit for each photo would make the fill far
      // slower.
      if (!tx->commit()) std::abort();
    }
    return std::move(c).value();
  }();
  return cat;
}

void run(benchmark::State& state, const PhotoQuery& q) {
  // Fetched before the loop, so that a first call, which may fill the whole catalog, is not timed.
  auto& cat = catalog();
  size_t found = 0;
  for (auto _ : state) {
    auto r = cat.query_photos(q);
    if (!r) {
      state.SkipWithError(r.error().text().c_str());
      return;
    }
    // Kept from the last iteration as a check on the data: about 3,300 for "har" and about 25,000
    // for "nik".
    found = r->size();
  }
  state.counters["photos"] = kPhotos;
  state.counters["found"] = static_cast<double>(found);
}

// "har" finds one photo in thirty (a keyword), "nik" one in four (a camera).
void BM_QueryTextSorted(benchmark::State& state, const char* text) {
  PhotoQuery q;
  q.text = text;
  q.sort = PhotoSort::Taken;
  // Newest first, so the matches have to be put in order of capture time as well as found.
  q.descending = true;
  run(state, q);
}
BENCHMARK_CAPTURE(BM_QueryTextSorted, keyword, "har")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_QueryTextSorted, camera, "nik")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
