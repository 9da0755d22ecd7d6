// AI denoise of a 6000 x 4000 picture made by ImageMagick, with a tiny
// identity model of the real name and shapes: the preview at reduced size
// with the detail put back, the export at full size (216 tiles), the shrink
// to the reduced size beside `vips shrink` on the same 3-band float picture,
// and `cli export` of the photo with and without a best-quality denoise.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ai/enhance.h"
#include "ai/half.h"
#include "ai/runtime.h"
#include "codecs/still.h"
#include "contract/json.h"
#include "cpu_time.h"
#include "process_bench.h"

namespace {

namespace fs = std::filesystem;
using namespace quenlory;

// Times denoising at three levels on one shared picture: the runtime call, the shrink step alone
// and whole child processes. The benchmarks all go through fixture(), which draws the picture,
// writes the model and decodes the photo on first use, so that setup stays outside the timed
// loops. The two export benchmarks also share a catalog and a stored result that set_recipe leaves
// in the same folder. If a setup step fails, ok stays false and the benchmarks skip with an error
// instead of measuring.
struct Fixture {
  // The process id keeps two runs at the same time out of each other's folder, which the
  // destructor deletes whole.
  fs::path dir = fs::temp_directory_path() / ("bench-denoise-" + std::to_string(::getpid()));
  LinearImage picture;
  std::vector<float> display;
  bool ok = false;
  std::string bin = std::string(QUENLORY_BENCH_BINARY_DIR) + "/quenlory-solvane";

  Fixture() {
    fs::create_directories(dir / "pics");
    fs::create_directories(dir / "models");
    fs::create_directories(dir / "ai-results");
    const std::string jpg = (dir / "pics" / "big.jpg").string();
    // runtime() hands over only the folder, so the file name is what ties this tiny model to the
    // denoise call.
    const std::string model = (dir / "models" / "scunet_color_real_psnr.onnx").string();
    // The && stops at the first failure, so python3 is not started when convert is missing. An
    // exit status of 0 counts as success.
    ok = std::system(("convert -size 6000x4000 gradient:orange-navy -seed 7 -attenuate 0.4 +noise "
                      "Gaussian -quality 92 '" +
                      jpg + "'")
                         .c_str()) == 0 &&
         std::system(("/usr/bin/python3 '" + std::string(QUENLORY_BENCH_SOURCE_DIR) +
                      "/quenlory-ai/tests/tiny_models.py' picture '" + model + "' image identity")
                         .c_str()) == 0;
    if (!ok) return;
    auto decoded = still::decode_still(jpg);
    ok = bool(decoded);
    if (!ok) return;
    picture = std::move(decoded.value());
    display = ai::enhance::to_display_rgb(picture);
  }
  ~Fixture() { fs::remove_all(dir); }
  // Makes a new runtime on each call; ensure_runtime comes first, as make depends on the library
  // being there.
  ai::AiRuntime runtime() const {
    ai::ensure_runtime();
    return ai::AiRuntime::make(dir / "models");
  }
};

Fixture& fixture() {
  // Built on the first call and destroyed at exit, which is when the folder goes away. A benchmark
  // filter that selects none of the users never pays for the 24-megapixel picture.
  static Fixture f;
  return f;
}

void denoise(benchmark::State& state, bool best) {
  Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("no fixture (ImageMagick or python3-onnx missing)");
  const ai::AiRuntime ai = f.runtime();
  // Read after the runtime is made, so the work of making it is left out of work_ms.
  const double start = bench::process_cpu_ms();
  for (auto _ : state) {
    auto out = ai.ai_denoise(f.picture, best);
    if (!out) return state.SkipWithError(out.error().fmt().c_str());
    benchmark::DoNotOptimize(out->pixels.data());
  }
  // Processor time of the whole process per iteration. The benchmark itself reports wall time, so
  // a work_ms of 4000 beside 1000 ms of real time means about four cores were busy.
  state.counters["work_ms"] = (bench::process_cpu_ms() - start) / double(state.iterations());
}

void BM_PreviewDenoise(benchmark::State& state) { denoise(state, false); }
BENCHMARK(BM_PreviewDenoise)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ExportDenoise(benchmark::State& state) { denoise(state, true); }
BENCHMARK(BM_ExportDenoise)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_HalfShrink(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("no fixture");
  // The target size comes from the same helper namespace as the denoise code and is worked out
  // before the loop, so only the shrink is timed.
  const auto [rw, rh] = ai::enhance::reduced_size(6000, 4000);
  for (auto _ : state) {
    auto out = ai::half::shrink(f.display, 6000, 4000, rw, rh);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_HalfShrink)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_VipsShrink(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string floats = (f.dir / "big.v").string();
  // Casting to a float .v file beforehand keeps the JPEG decode and the conversion out of the vips
  // figure. When the fixture failed, the cast is not tried at all.
  if (!f.ok || std::system(("vips cast '" + (f.dir / "pics" / "big.jpg").string() + "' '" + floats +
                            "' float >/dev/null 2>&1")
                               .c_str()) != 0)
    return state.SkipWithError("vips is not installed");
  // A factor of 2.3094 on both sides takes 6000 x 4000 to about 2598 x 1732, or 4.5 million
  // pixels.
  bench_process::measure(
      state, {"vips", "shrink", floats, (f.dir / "small.v").string(), "2.3094", "2.3094"});
}
BENCHMARK(BM_VipsShrink)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The stored recipe: one denoise edit whose result the window made.
bool set_recipe(Fixture& f, bool best) {
  // The result is made after the import, so finding this file means both are done. The second
  // export benchmark then goes straight to rewriting the recipe.
  const fs::path result = f.dir / "ai-results" / "1-aidenoise-1.png";
  if (!fs::exists(result)) {
    if (std::system((f.bin + " --catalog '" + (f.dir / "catalog.sqlite").string() +
                     "' cli import '" + (f.dir / "pics").string() + "' >/dev/null 2>&1")
                        .c_str()) != 0)
      return false;
    if (!f.runtime().run_result_at("aidenoise", JsonObject{}, f.picture, result, false))
      return false;
  }
  {
    // The inner block closes the stream, which flushes the SQL to disk before sqlite3 reads the
    // file below.
    std::ofstream sql(f.dir / "recipe.sql");
    // REPLACE lets each benchmark swap in its own recipe for photo 1, the one picture in the
    // folder. The two recipes differ only in the best flag; both name the same result file.
    sql << "INSERT OR REPLACE INTO recipe(photo, json) VALUES (1, '{\"version\":2,\"profile\":"
           "\"standard\",\"edits\":[{\"id\":\"n000001\",\"tool\":\"aidenoise\",\"enabled\":true,"
           "\"params\":{\"amount\":100,\"best\":"
        << (best ? "true" : "false") << ",\"result\":\"" << result.string()
        << "\"}}],\"layers\":[],\"geometry\":{\"crop\":[0,0,1,1],\"aspect\":\"original\","
           "\"angle\":0,\"quarter\":0,\"flipX\":false,\"flipY\":false,\"vertical\":0,"
           "\"horizontal\":0,\"scaleX\":0}}');";
  }
  return std::system(("sqlite3 '" + (f.dir / "catalog.sqlite").string() + "' < '" +
                      (f.dir / "recipe.sql").string() + "'")
                         .c_str()) == 0;
}

// The recipe is stored before measure is called, so neither the import nor the SQL counts towards
// the export time. The id 1 in the arguments is the photo whose recipe set_recipe wrote.
void cli_export(benchmark::State& state, bool best) {
  Fixture& f = fixture();
  if (!f.ok || !set_recipe(f, best)) return state.SkipWithError("no fixture");
  const std::string out = (f.dir / "out.jpg").string();
  bench_process::measure(state,
                         {f.bin, "--catalog", (f.dir / "catalog.sqlite").string(), "--models",
                          (f.dir / "models").string(), "cli", "export", "1", out},
                         [&] { fs::remove(out); });
}

void BM_CliExportStoredResult(benchmark::State& state) { cli_export(state, false); }
BENCHMARK(BM_CliExportStoredResult)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_CliExportBestDenoise(benchmark::State& state) { cli_export(state, true); }
BENCHMARK(BM_CliExportBestDenoise)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
