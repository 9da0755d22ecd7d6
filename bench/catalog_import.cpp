// Import of 10,000 small JPEGs into a fresh catalog, against the floor of
// reading the first 64 KiB of each file, and the parallel probe on its own. The files are made once
// by ImageMagick and exiftool under the temporary folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "catalog/catalog.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10000;

// The first call builds the list and later calls share it. The benchmarks fetch it before their
// timing loops, so making the files is not measured. Files left by an earlier run are kept.
const std::vector<fs::path>& files() {
  static const std::vector<fs::path> list = [] {
    const fs::path d = fs::temp_directory_path() / "quenlory-bench-catalog-import";
    fs::create_directories(d / "photos");
    const fs::path one = d / "one.jpg";
    if (!fs::exists(one)) {
      const std::string cmd = "convert -size 320x240 plasma:fractal -seed 5 -quality 85 '" +
                              one.string() +
                              "' && exiftool -q -overwrite_original "
                              "-DateTimeOriginal='2024:01:02 03:04:05' '" +
                              one.string() + "'";
      if (std::system(cmd.c_str()) != 0) std::abort();
    }
    std::vector<fs::path> out;
    for (int i = 0; i < kFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%05d.jpg", i);
      const fs::path p = d / "photos" / name;
      // The copies differ in name only, so each one costs the same to read and parse.
      if (!fs::exists(p)) fs::copy_file(one, p);
      out.push_back(p);
    }
    return out;
  }();
  return list;
}

void BM_ReadFirst64KiB(benchmark::State& state) {
  const auto& list = files();
  std::vector<char> buf(65536);
  for (auto _ : state) {
    size_t total = 0;
    for (const auto& p : list) {
      const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      ::close(fd);
      // A failed open gives -1, the read on it then also returns -1, and the file adds 0. Casting
      // that -1 straight to size_t would wrap to a huge total.
      total += n > 0 ? static_cast<size_t>(n) : 0;
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["files"] = kFiles;
}
BENCHMARK(BM_ReadFirst64KiB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ImportFiles(benchmark::State& state) {
  const auto& list = files();
  const fs::path dir = fs::temp_directory_path() / "quenlory-bench-catalog-import" / "catalog";
  for (auto _ : state) {
    // Deleting the old catalog and opening an empty one stay outside the timing. The catalog
    // folder lies beside the photos folder, so remove_all leaves the pictures in place.
    state.PauseTiming();
    fs::remove_all(dir);
    auto cat = quenlory::Catalog::open(dir / "catalog.sqlite");
    if (!cat) {
      state.SkipWithError(cat.error().text().c_str());
      return;
    }
    state.ResumeTiming();
    // The catalog lives until the end of the loop body, so closing it is still timed, and it is
    // closed before the next remove_all.
    auto r = cat->import_files(list);
    // The files have identical bytes, so an import that dropped repeated content would fail here
    // rather than look fast.
    if (!r || r->added.size() != list.size()) state.SkipWithError("import failed");
  }
  state.counters["files"] = kFiles;
}
BENCHMARK(BM_ImportFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The parallel probe alone, the part of the import that reads the files.
void BM_ProbeFiles(benchmark::State& state) {
  const auto& list = files();
  for (auto _ : state) {
    auto r = quenlory::import::probe_files(list, 0);
    benchmark::DoNotOptimize(r);
  }
}
// Wall time is the measure, because the CPU time of the calling thread would miss the reading done
// on other threads.
BENCHMARK(BM_ProbeFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
