// `cli export` of a 6000 x 4000 JPEG with light, colour and curves to JPEG
// q90 as a whole process, beside `vips linear` and `darktable-cli` on the same
// file; then a 12 MP phone HEIC with no edits to JPEG, beside `vips copy` and
// `darktable-cli`. Each run reports its peak resident memory. Commands: README.md.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process_bench.h"

namespace fs = std::filesystem;

namespace {

using bench_process::measure;

// Paths that fixture() fills in, shared by the benchmarks below. ok turns true only after the last
// setup step succeeds, so a benchmark must test it before using the picture or catalog.
struct Fixture {
  fs::path dir, picture, catalog, solvane;
  bool ok = false;
};

// Returns the raw status of std::system, so callers only compare it with 0. A missing program also
// gives a nonzero status, because the shell then exits with 127.
int system_quiet(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

bool on_path(const std::string& program) { return system_quiet("command -v " + program) == 0; }

// Built on the first call, outside any timed loop, and reused afterwards. Each early return leaves
// ok false.
const Fixture& fixture() {
  static Fixture f = [] {
    Fixture f;
    // The solvane is looked up one folder above the benchmark's own: build/bench/export_cli leads
    // to build/quenlory-solvane.
    f.solvane = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "quenlory-solvane";
    f.dir = fs::temp_directory_path() / ("bench-export-" + std::to_string(::getpid()));
    fs::create_directories(f.dir / "pics");
    // Finishes construction before the outer f does, so it is destroyed after it, and works from
    // its own copy of the path. Being registered before the first command, it also clears the
    // folder when a later step fails.
    static const bench_process::RemoveAtExit cleanup{f.dir};
    f.picture = f.dir / "pics" / "big.jpg";
    f.catalog = f.dir / "catalog.sqlite";
    // The noise gives the encoder and decoders detail to work on, which a plain gradient would
    // lack; the fixed seed repeats it from run to run.
    if (system_quiet("convert -size 6000x4000 gradient:'#30507a'-'#e0b080' -seed 7 -attenuate 0.4 "
                     "+noise Gaussian -quality 92 '" +
                     f.picture.string() + "'") != 0)
      return f;
    // The catalog is new and the folder holds one picture. The recipe row below and the export
    // command both address that picture as photo 1, so adding files to pics would break this
    // assumption.
    if (system_quiet("'" + f.solvane.string() + "' --catalog '" + f.catalog.string() +
                     "' cli import '" + (f.dir / "pics").string() + "'") != 0)
      return f;
    // Going through a file keeps the JSON's double quotes and the SQL's single quotes away from
    // the shell. The temporary stream is closed at the end of this statement, so the text is on
    // disk before sqlite3 reads it. The curve lifts the midpoint from 0.5 to 0.56 and leaves both
    // ends in place.
    std::ofstream(f.dir / "recipe.sql")
        << "INSERT OR REPLACE INTO recipe(photo, json) VALUES (1, '{\"version\":2,\"profile\":"
           "\"standard\",\"edits\":["
           "{\"id\":\"n000001\",\"tool\":\"light\",\"enabled\":true,\"params\":{\"exposure\":0.5,"
           "\"contrast\":20}},"
           "{\"id\":\"n000002\",\"tool\":\"color\",\"enabled\":true,\"params\":{\"vibrance\":20,"
           "\"saturation\":10}},"
           "{\"id\":\"n000003\",\"tool\":\"curves\",\"enabled\":true,\"params\":{\"rgb\":[[0,0],"
           "[0.5,0.56],[1,1]]}}],\"layers\":[],\"geometry\":{\"crop\":[0,0,1,1],\"aspect\":"
           "\"original\",\"angle\":0,\"quarter\":0,\"flipX\":false,\"flipY\":false,\"vertical\":0,"
           "\"horizontal\":0,\"scaleX\":0}}');\n";
    // Must follow the import, which sets up the catalog this row is written into.
    f.ok = system_quiet("sqlite3 '" + f.catalog.string() + "' < '" +
                        (f.dir / "recipe.sql").string() + "'") == 0;
    return f;
  }();
  return f;
}

// A 4032 x 3024 HEIC made by heif-enc from a plasma picture with noise, in a
// catalog of its own; `note` says why when it could not be made.
struct HeicFixture {
  // An empty note means the picture was made and imported; otherwise it holds the text handed to
  // SkipWithError.
  fs::path dir, picture, catalog;
  std::string note;
};

// Takes its paths from fixture(), which therefore runs first. Its folder lies inside that
// fixture's folder, so the same cleanup removes it at exit.
const HeicFixture& heic_fixture() {
  static HeicFixture h = [] {
    HeicFixture h;
    const Fixture& f = fixture();
    h.dir = f.dir / "heic";
    h.picture = h.dir / "pics" / "phone.heic";
    h.catalog = h.dir / "catalog.sqlite";
    if (!on_path("heif-enc")) {
      h.note = "heif-enc is not installed (libheif-examples)";
      return h;
    }
    fs::create_directories(h.dir / "pics");
    const fs::path png = h.dir / "phone.png";
    // The first seed fixes the plasma and the second the noise. heif-enc runs only when convert
    // has succeeded.
    if (system_quiet("convert -size 4032x3024 -seed 9 plasma:fractal -blur 0x2 -seed 3 "
                     "-attenuate 0.3 +noise Gaussian '" +
                     png.string() + "'") != 0 ||
        system_quiet("heif-enc -q 90 -o '" + h.picture.string() + "' '" + png.string() + "'") !=
            0) {
      h.note = "the HEIC could not be made";
      return h;
    }
    fs::remove(png);
    if (system_quiet("'" + f.solvane.string() + "' --catalog '" + h.catalog.string() +
                     "' cli import '" + (h.dir / "pics").string() + "'") != 0)
      h.note = "the HEIC could not be imported";
    return h;
  }();
  return h;
}

void BM_QuenloryCliExport(benchmark::State& state) {
  const Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("fixture could not be made");
  // Quality 90 is matched by Q=90 for vips and the jpeg quality setting for darktable, so the
  // encoders are asked for the same nominal level.
  measure(state, {f.solvane.string(), "--catalog", f.catalog.string(), "cli", "export", "1",
                  (f.dir / "quenlory.jpg").string(), "--quality", "90"});
}

void BM_VipsLinear(benchmark::State& state) {
  const Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("fixture could not be made");
  if (!on_path("vips")) return state.SkipWithError("vips is not installed");
  // Computes 1.1 * value + 0.02 for each sample, so 100 becomes 110.02 before the result is saved.
  // No shell is involved, so the brackets with the save option need no quoting.
  measure(state, {"vips", "linear", f.picture.string(), (f.dir / "vips.jpg[Q=90]").string(), "1.1",
                  "0.02"});
}

void BM_DarktableCli(benchmark::State& state) {
  const Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("fixture could not be made");
  if (!on_path("darktable-cli")) return state.SkipWithError("darktable-cli is not installed");
  // Runs once, ahead of the timed loop, so an output left by an earlier call of this function is
  // gone before the first run.
  fs::remove(f.dir / "darktable.jpg");
  // Arguments after --core go to darktable itself. The private config folder keeps the user's own
  // settings out of the result; the HEIC benchmark below uses the same folder.
  measure(state, {"darktable-cli", f.picture.string(), (f.dir / "darktable.jpg").string(), "--core",
                  "--configdir", (f.dir / "darktable-config").string(), "--conf",
                  "plugins/imageio/format/jpeg/quality=90", "--conf",
                  "plugins/lighttable/export/force_lcms2=FALSE"});
}

void BM_QuenloryCliExportHeic(benchmark::State& state) {
  const Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("fixture could not be made");
  const HeicFixture& h = heic_fixture();
  if (!h.note.empty()) return state.SkipWithError(h.note.c_str());
  // Photo 1 of the HEIC catalog is a different picture from photo 1 of the main one. No recipe is
  // written there, which makes this the export without edits.
  measure(state, {f.solvane.string(), "--catalog", h.catalog.string(), "cli", "export", "1",
                  (h.dir / "quenlory.jpg").string(), "--quality", "90"});
}

void BM_VipsCopyHeic(benchmark::State& state) {
  const HeicFixture& h = heic_fixture();
  if (!h.note.empty()) return state.SkipWithError(h.note.c_str());
  if (!on_path("vips")) return state.SkipWithError("vips is not installed");
  measure(state, {"vips", "copy", h.picture.string(), (h.dir / "vips.jpg[Q=90]").string()});
}

void BM_DarktableCliHeic(benchmark::State& state) {
  const Fixture& f = fixture();
  const HeicFixture& h = heic_fixture();
  if (!h.note.empty()) return state.SkipWithError(h.note.c_str());
  if (!on_path("darktable-cli")) return state.SkipWithError("darktable-cli is not installed");
  fs::remove(h.dir / "darktable.jpg");
  measure(state, {"darktable-cli", h.picture.string(), (h.dir / "darktable.jpg").string(), "--core",
                  "--configdir", (f.dir / "darktable-config").string(), "--conf",
                  "plugins/imageio/format/jpeg/quality=90", "--conf",
                  "plugins/lighttable/export/force_lcms2=FALSE"});
}

}  // namespace

// Wall time is what counts here: the work happens in child processes, which this process's own CPU
// time would miss.
BENCHMARK(BM_QuenloryCliExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_VipsLinear)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DarktableCli)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_QuenloryCliExportHeic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_VipsCopyHeic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DarktableCliHeic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
