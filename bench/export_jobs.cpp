// An export job of 20 ImageMagick 6000 x 4000 JPEGs to 2048-pixel JPEGs,
// beside 20 `cli export` runs and 20 `vips resize` runs over the same files;
// a print of 21 of them on A4 "Contact" beside `convert -resize 607x607` of
// each in turn, with the print's peak resident memory. Commands: README.md.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export/export_job.h"
#include "export/print_layout.h"
#include "export/print_worker.h"
#include "process_bench.h"

namespace fs = std::filesystem;
using namespace quenlory;

namespace {

using bench_process::reset_peak;
using bench_process::status_kb;
using bench_process::system_quiet;

// When ok is true, photos holds exactly 21 entries in name order, so the loops below may index 0
// to 20 without a check.
struct Fixture {
  fs::path dir, solvane, catalog;
  std::vector<Photo> photos;
  bool ok = false;
};

// Made once, on first use; every failing step returns early with ok still false. dir is set before
// the first of them, so the cleanup has a valid path in that case too.
const Fixture& fixture() {
  static Fixture f = [] {
    Fixture f;
    f.solvane = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "quenlory-solvane";
    f.dir = fs::temp_directory_path() / ("bench-jobs-" + std::to_string(::getpid()));
    fs::create_directories(f.dir / "pics");
    const fs::path first = f.dir / "pics" / "IMG_00.jpg";
    if (system_quiet("convert -size 6000x4000 gradient:'#30507a'-'#e0b080' -seed 7 -attenuate 0.4 "
                     "+noise Gaussian -quality 92 '" +
                     first.string() + "'") != 0)
      return f;
    std::vector<fs::path> paths{first};
    for (int i = 1; i < 21; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%02d.jpg", i);
      paths.push_back(f.dir / "pics" / name);
      // Copying one rendered picture gives files with equal content, so each photo costs the same
      // to decode and convert draws only one.
      fs::copy_file(first, paths.back());
    }
    f.catalog = f.dir / "catalog.sqlite";
    auto cat = Catalog::open(f.catalog);
    if (!cat) return f;
    auto report = cat->import_files(paths);
    if (!report) return f;
    auto photos = cat->photos_by_ids(report->added);
    if (!photos) return f;
    f.photos = *photos;
    // The two-digit numbers make name order equal numeric order: IMG_02 comes before IMG_10.
    std::sort(f.photos.begin(), f.photos.end(),
              [](const Photo& a, const Photo& b) { return a.name < b.name; });
    // Fails the fixture if the import added fewer photos than there are files, for instance if
    // equal content were taken as duplicates.
    f.ok = f.photos.size() == 21;
    return f;
  }();
  // Made after the fixture, so gone before it: the folder goes at exit.
  static const struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{f.dir};
  return f;
}

// Empties and recreates a named output folder, so no run meets files of the one before. It calls
// fixture(), so it must not be used while the fixture itself is being made.
fs::path fresh(const std::string& name) {
  const fs::path out = fixture().dir / name;
  fs::remove_all(out);
  fs::create_directories(out);
  return out;
}

void BM_ExportJob20(benchmark::State& state) {
  const Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("fixture could not be made");
  auto cat = Catalog::open(f.catalog);
  for (auto _ : state) {
    state.PauseTiming();
    // Built anew in each iteration because run_job takes the work by move. Filling it and clearing
    // the folder happen with the timer paused.
    export_queue::JobWork work;
    for (size_t i = 0; i < 20; ++i)
      work.items.push_back(export_queue::photo_job(*cat, f.photos[i], nullptr));
    // A 6000 x 4000 picture comes out at 2048 x 1365.
    work.options.max_edge = 2048;
    work.folder = fresh("job");
    work.models_dir = f.dir / "models";
    // New for each iteration, so failures of one job cannot show up in the next.
    export_queue::JobShared shared;
    state.ResumeTiming();
    export_queue::run_job(std::move(work), shared);
    // A job that skipped a photo would look faster than it is, so one failure voids the benchmark.
    if (!shared.failures_copy().empty()) return state.SkipWithError("a photo failed");
  }
}

// Starts one process per photo, one after the other, so program start and opening the catalog are
// paid 20 times, where the job above opens it once before timing.
void BM_CliExport20(benchmark::State& state) {
  const Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("fixture could not be made");
  // run() needs somewhere to put the peak; this benchmark does not report it.
  long peak = 0;
  for (auto _ : state) {
    const fs::path out = fresh("cli");
    for (size_t i = 0; i < 20; ++i)
      if (bench_process::run({f.solvane.string(), "--catalog", f.catalog.string(), "cli", "export",
                              std::to_string(f.photos[i].id),
                              (out / (std::to_string(i) + ".jpg")).string(), "--long", "2048"},
                             peak) != 0)
        return state.SkipWithError("cli export failed");
  }
}

void BM_VipsResize20(benchmark::State& state) {
  const Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("fixture could not be made");
  if (system_quiet("command -v vips") != 0) return state.SkipWithError("vips is not installed");
  long peak = 0;
  for (auto _ : state) {
    const fs::path out = fresh("vips");
    // The scale is 2048 / 6000, as vips resize takes a factor and not an edge length: 6000 *
    // 0.341333 is 2047.998, or 2048 when rounded.
    for (size_t i = 0; i < 20; ++i)
      if (bench_process::run({"vips", "resize", f.photos[i].path,
                              (out / (std::to_string(i) + ".jpg[Q=90]")).string(), "0.341333"},
                             peak) != 0)
        return state.SkipWithError("vips failed");
  }
}

void BM_PrintContact21(benchmark::State& state) {
  const Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("fixture could not be made");
  auto cat = Catalog::open(f.catalog);
  print_ui::PrintState settings;
  // 4 x 5 gives 20 cells, one fewer than the 21 photos.
  settings.columns = 4;
  settings.rows = 5;
  double peak_mib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    print_ui::PrintWork work;
    for (const Photo& p : f.photos)
      work.sources.push_back(print_ui::print_source(*cat, p, nullptr));
    work.layout = print_ui::layout_of(settings);
    work.output = fresh("print") / "contact.pdf";
    work.models_dir = f.dir / "models";
    export_queue::JobShared shared;
    // Lowers the kernel's high-water mark to the memory now resident. The reported peak therefore
    // includes what the process already holds, but not earlier, higher peaks.
    reset_peak();
    state.ResumeTiming();
    print_ui::run_print(std::move(work), shared);
    state.PauseTiming();
    // Read straight after the print, before the next iteration resets the mark. The largest value
    // over the iterations is kept, converted from KiB to MiB.
    peak_mib = std::max(peak_mib, double(status_kb("VmHWM:")) / 1024.0);
    // The timer has to run again here, because the next iteration starts by pausing it.
    state.ResumeTiming();
    if (!shared.failures_copy().empty()) return state.SkipWithError("a photo failed");
  }
  state.counters["peak_MiB"] = peak_mib;
}

void BM_ConvertResize21(benchmark::State& state) {
  const Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("fixture could not be made");
  long peak = 0;
  for (auto _ : state) {
    const fs::path out = fresh("convert");
    // The box keeps the aspect ratio, so 6000 x 4000 becomes 607 x 405.
    for (size_t i = 0; i < 21; ++i)
      if (bench_process::run({"convert", f.photos[i].path, "-resize", "607x607",
                              (out / (std::to_string(i) + ".jpg")).string()},
                             peak) != 0)
        return state.SkipWithError("convert failed");
  }
}

}  // namespace

// Each iteration handles 20 or 21 photos, so the times are per batch and must be divided to get a
// figure per photo.
BENCHMARK(BM_ExportJob20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_CliExport20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_VipsResize20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PrintContact21)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ConvertResize21)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
