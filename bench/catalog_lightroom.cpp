// Lightroom interchange: `cli lrcat` of a generated catalog of 10,000 images
// over 10,000 small JPEGs (each with a 4 KB settings text) against `cli
// import` of the same files into a fresh catalog, both as whole processes
// with their peak memory; reading and converting one 4 KB settings text; and
// the XMP settings scanner on 10 MB of openings that never close.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "catalog/lightroom/crs.h"
#include "catalog/lightroom/presets.h"
#include "process_bench.h"

namespace {

namespace fs = std::filesystem;

// Sets both the number of JPEGs copied and the count handed to the script that writes the
// Lightroom catalog, so the two agree.
constexpr int kImages = 10000;

struct Fixture {
  fs::path dir, photos, lrcat, solvane;
  std::string settings;  // the text of one image
  // Becomes true in the last step of fixture(). After an early return the other fields may name
  // files that do not exist, so users check this first.
  bool ok = false;
};

// The redirect is appended to the text, so it silences just the last command of a chain; pass a
// single command. The result is the raw status, where 0 means success.
int system_quiet(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

const Fixture& fixture() {
  static Fixture f = [] {
    Fixture f;
    // Goes from the running benchmark to the program under test: build/bench/x leads to
    // build/quenlory-solvane.
    f.solvane = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "quenlory-solvane";
    f.dir = fs::temp_directory_path() / "quenlory-bench-lightroom";
    f.photos = f.dir / "photos";
    f.lrcat = f.dir / "bench.lrcat";
    fs::create_directories(f.photos);
    const fs::path one = f.dir / "one.jpg";
    if (!fs::exists(one) &&
        system_quiet("convert -size 320x240 plasma:fractal -seed 5 -quality 85 '" + one.string() +
                     "'") != 0)
      return f;
    for (int i = 0; i < kImages; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "img%05d.jpg", i);
      if (!fs::exists(f.photos / name)) fs::copy_file(one, f.photos / name);
    }
    const fs::path source =
        fs::path(QUENLORY_BENCH_SOURCE_DIR) / "quenlory-catalog/tests/data/make_lrcat.py";
    // There is no check for an existing catalog here, so the script runs once in each process that
    // asks for the fixture, unlike the photos, which are kept between runs.
    if (system_quiet("/usr/bin/python3 '" + source.string() + "' bench '" + f.lrcat.string() +
                     "' '" + f.photos.string() + "' " + std::to_string(kImages)) != 0)
      return f;
    const std::string query = "sqlite3 '" + f.lrcat.string() +
                              "' 'SELECT text FROM Adobe_imageDevelopSettings LIMIT 1' > '" +
                              (f.dir / "settings.txt").string() + "'";
    // Plain system is needed. system_quiet would add a second output redirect, which wins over the
    // first and leaves settings.txt empty.
    if (std::system(query.c_str()) != 0) return f;
    std::ostringstream s;
    s << std::ifstream(f.dir / "settings.txt").rdbuf();
    f.settings = s.str();
    // Guards the promise of a text of about 4 KB: an empty or short query result leaves ok false,
    // and the benchmarks are skipped.
    f.ok = f.settings.size() > 3500;
    return f;
  }();
  return f;
}

// One `cli` command into a fresh catalog, as a whole process.
void run_cli(benchmark::State& state, const std::string& command, bool lrcat) {
  const Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("fixture could not be made");
  // A folder of its own, so that the lambda below can delete it whole to give a fresh catalog
  // without touching the photos or the generated lrcat.
  const fs::path catalog = f.dir / "catalog";
  bench_process::measure(state,
                         {f.solvane.string(), "--catalog", (catalog / "catalog.sqlite").string(),
                          "cli", command, (lrcat ? f.lrcat : f.photos).string()},
                         [&] { fs::remove_all(catalog); });
}

void BM_CliImport(benchmark::State& state) { run_cli(state, "import", false); }
BENCHMARK(BM_CliImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CliLrcat(benchmark::State& state) { run_cli(state, "lrcat", true); }
// The work happens in a child process, so wall time is what counts.
BENCHMARK(BM_CliLrcat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ReadAndConvertSettings(benchmark::State& state) {
  const Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("fixture could not be made");
  for (auto _ : state) {
    auto settings = quenlory::lightroom::crs::crs_from_lua(f.settings);
    auto converted = quenlory::lightroom::crs::crs_to_recipe(settings, true);
    benchmark::DoNotOptimize(converted);
  }
  state.counters["bytes"] = static_cast<double>(f.settings.size());
}
BENCHMARK(BM_ReadAndConvertSettings)->Unit(benchmark::kMicrosecond);

void BM_CrsFromXmpHostile(benchmark::State& state) {
  std::string text;
  // The number makes each name different: <crs:a0>, <crs:a1> and so on, about 815,000 openings in
  // 10 MiB. A scanner that searched the rest of the text for each closing tag would need quadratic
  // time.
  for (int i = 0; text.size() < (10u << 20); ++i) text += "<crs:a" + std::to_string(i) + ">";
  for (auto _ : state) benchmark::DoNotOptimize(quenlory::lightroom::presets::crs_from_xmp(text));
  // Decimal megabytes, so the 10 MiB text shows as about 10.49.
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_CrsFromXmpHostile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
