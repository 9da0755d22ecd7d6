// Mask refinement and the guided filter on a 2048 x 1536 guide, box blurs
// whose cost must not grow with the radius, and the scene maps of a photo
// with a tiny scene segmenter written by python3-onnx.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "ai/refine.h"
#include "ai/runtime.h"
#include "codecs/linear_image.h"

// Times the refinement functions on patterns computed in memory, so that the input is the same on
// every run and needs no outside program. The exception is BM_SceneMaps, which has python3 write a
// model into a temporary folder and then runs it through AiRuntime. The guide, the maps and the
// photo are built before each timed loop.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace quenlory;
using namespace quenlory::ai;

constexpr size_t kW = 2048, kH = 1536;

// Sine times cosine lies in -1 to 1, so the result stays within 0 to 1.
float wave(size_t x, size_t y, float f) {
  return 0.5f + 0.5f * std::sin(float(x) * f) * std::cos(float(y) * f * 0.7f);
}

Guide make_guide() {
  Guide g;
  g.width = kW;
  g.height = kH;
  // Interleaved RGB, filled row by row. The channels use frequencies of 0.01, 0.02 and 0.03, so
  // their edges fall in different places.
  g.rgb.resize(kW * kH * 3);
  for (size_t y = 0; y < kH; ++y)
    for (size_t x = 0; x < kW; ++x)
      for (size_t c = 0; c < 3; ++c) g.rgb[(y * kW + x) * 3 + c] = wave(x, y, 0.01f * float(c + 1));
  return g;
}

std::vector<float> coarse_map(size_t w, size_t h) {
  std::vector<float> m(w * h);
  // A hard-edged block of ones: the left two thirds, below the top quarter. At 512 x 512 that is x
  // from 0 to 341 and y from 129 to 511.
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) m[y * w + x] = (x * 3 < w * 2 && y > h / 4) ? 1.0f : 0.0f;
  return m;
}

void BM_Refine(benchmark::State& state) {
  Guide g = make_guide();
  std::vector<float> coarse = coarse_map(512, 512);
  for (auto _ : state) benchmark::DoNotOptimize(refine::refine(g, coarse, 512, 512));
}
BENCHMARK(BM_Refine)->Unit(benchmark::kMillisecond);

void BM_Guided(benchmark::State& state) {
  Guide g = make_guide();
  // The map is brought to the guide's size outside the loop, so only the filter is timed.
  std::vector<float> map = refine::resize(coarse_map(512, 512), 512, 512, 1, kW, kH);
  for (auto _ : state) benchmark::DoNotOptimize(refine::guided(g, map, 2, 10.0f, 0.0001f));
}
BENCHMARK(BM_Guided)->Unit(benchmark::kMillisecond);

void BM_BoxBlur(benchmark::State& state) {
  Guide g = make_guide();
  // The radius is 1 or 64; similar times for both show that the cost does not depend on it.
  const size_t r = size_t(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(refine::box_blur(g.rgb, kW, kH, 3, r));
}
BENCHMARK(BM_BoxBlur)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

bool write_segmenter(const fs::path& out) {
  fs::path script = fs::path(QUENLORY_BENCH_SOURCE_DIR) / "quenlory-ai/tests/tiny_models.py";
  std::string py = "/usr/bin/python3", s = script.string(), kind = "scene_segmenter",
              o = out.string();
  // argv needs writable char pointers, so the strings are named locals that outlive the spawn
  // call. posix_spawn does not search PATH, hence the full path to python3.
  char* argv[] = {py.data(), s.data(), kind.data(), o.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  // waitpid has to come first, because it fills the status the two macros read. A script ended by
  // a signal counts as a failure.
  return waitpid(pid, &status, 0) >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_SceneMaps(benchmark::State& state) {
  fs::path dir = fs::temp_directory_path() / ("quenlory-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  ensure_runtime();
  AiRuntime rt = AiRuntime::make(dir);
  // The model is added to the folder after the runtime was made over it. This early return removes
  // the folder itself, since nothing else cleans up.
  if (!write_segmenter(dir / "pp-mobileseg-base.onnx") || !rt.runtime_ready) {
    state.SkipWithError("no runtime or no python3-onnx");
    fs::remove_all(dir);
    return;
  }
  LinearImage photo;
  photo.width = photo.full_width = 3000;
  photo.height = photo.full_height = 2000;
  // Four floats a pixel, all preset to 1; the loop sets only the first three, so the fourth stays
  // 1.
  photo.pixels.resize(size_t(3000) * 2000 * 4, 1.0f);
  for (size_t y = 0; y < 2000; ++y)
    for (size_t x = 0; x < 3000; ++x) {
      float* p = &photo.pixels[(y * 3000 + x) * 4];
      bool sky = y < 900 + size_t(100 * std::sin(float(x) * 0.01f));
      p[0] = sky ? 0.05f : 0.03f, p[1] = sky ? 0.1f : 0.3f, p[2] = sky ? 0.7f : 0.02f;
    }
  for (auto _ : state) {
    auto maps = rt.scene_maps(photo);
    if (!maps) state.SkipWithError(maps.error().fmt().c_str());
    benchmark::DoNotOptimize(maps);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_SceneMaps)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
