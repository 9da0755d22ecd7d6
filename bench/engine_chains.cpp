// Renders of an 1800 x 1200 picture through each chain tool of its own, with
// synthetic sky, water, depth and subject maps and a 1600-pixel sky picture,
// beside the render without edits; at 6000 x 4000 with the process's peak
// memory (run one benchmark a process for that figure).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "contract/json.h"
#include "engine/engine.h"
#include "engine_bench.h"

namespace quenlory {
namespace {

using bench::bench_engine;
using bench::picture;

// Maps at a quarter of the picture's size: sky above 40 %, water below 80 %,
// depth growing upwards, a subject in the middle.
RenderInputs chain_inputs(Engine& e, uint32_t w, uint32_t h) {
  RenderInputs in;
  // An 1800 x 1200 picture gets maps of 450 x 300. The floor of 1 keeps a side shorter than 4
  // pixels from dividing down to an empty map.
  const uint32_t mw = std::max(w / 4, 1u), mh = std::max(h / 4, 1u);
  std::vector<uint8_t> sky, water, depth, subject;
  for (uint32_t y = 0; y < mh; ++y)
    for (uint32_t x = 0; x < mw; ++x) {
      // With 300 rows, sky fills rows 0 to 119 and water rows 240 to 299, so the two masks never
      // overlap and the band between them belongs to neither.
      sky.push_back(y < mh * 2 / 5 ? 255 : 0);
      water.push_back(y >= mh * 4 / 5 ? 255 : 0);
      // Depth falls from 255 in the top row to 0 in the bottom one. The divisor is held at 1 or
      // more so that a map of a single row does not divide by zero.
      depth.push_back(uint8_t(255 - 255 * y / std::max(mh - 1, 1u)));
      subject.push_back(x > mw / 3 && x < 2 * mw / 3 && y > mh / 2 ? 255 : 0);
    }
  in.maps.emplace(Aux::Sky, e.upload_gray8(mw, mh, sky));
  in.maps.emplace(Aux::Water, e.upload_gray8(mw, mh, water));
  in.maps.emplace(Aux::Depth, e.upload_gray8(mw, mh, depth));
  in.maps.emplace(Aux::Subject, e.upload_gray8(mw, mh, subject));
  // The gradient stays within a byte: red ends at 194, green at 229 and blue falls to 151, so no
  // channel wraps into a hard edge.
  std::vector<uint8_t> pic;
  for (uint32_t y = 0; y < 600; ++y)
    for (uint32_t x = 0; x < 1600; ++x)
      pic.insert(pic.end(),
                 {uint8_t(120 + y / 8), uint8_t(150 + x / 20), uint8_t(250 - y / 6), 255});
  // The key must equal the "asset" of the sky row in kChains, which names its picture by this
  // string.
  in.skies.emplace("dusk.jpg", e.upload_rgba8(1600, 600, pic));
  return in;
}

// BM_Chain picks a row by its index, passed as the third benchmark argument. The two lens rows
// differ by defringe alone, so the gap between their times is what defringe adds.
const std::pair<const char*, const char*> kChains[] = {
    {"lens", R"({"distortion": 40, "caRed": 30, "caBlue": -30, "vignetting": 40})"},
    {"lens", R"({"distortion": 40, "caRed": 30, "caBlue": -30, "vignetting": 40, "defringe": 60})"},
    {"denoise", R"({"luma": 50, "chroma": 50})"},
    {"dehaze", R"({"amount": 50})"},
    {"fog", R"({"amount": 60})"},
    {"relight", R"({"near": 40, "far": -30})"},
    {"golden", R"({"amount": 60})"},
    {"twilight", R"({"amount": 60, "glow": 40})"},
    {"sunrays", R"({"amount": 80})"},
    {"supercontrast", R"({"midContrast": 50, "highContrast": 30})"},
    {"water", R"({"amount": 60, "smooth": 50})"},
    {"sky", R"({"asset": "dusk.jpg", "defocus": 20})"},
};

void BM_Chain(benchmark::State& state) {
  const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
  const auto& [tool, params] = kChains[size_t(state.range(2))];
  // The label carries the parameters as well as the tool, since two rows share the tool name
  // "lens".
  state.SetLabel(std::string(tool) + " " + params);
  Engine& e = bench_engine();
  GpuTex src = e.upload_linear(picture(w, h));
  const RenderInputs inputs = chain_inputs(e, w, h);
  Recipe recipe;
  Edit edit;
  edit.tool = tool;
  // The parse result is dereferenced directly, so every row of kChains has to hold a valid JSON
  // object.
  edit.params = *parse_json(params)->as_object();
  recipe.edits = {edit};
  RenderOptions o;
  o.width = w;
  o.height = h;
  bench::time_renders(state, e, src, recipe, inputs, o);
  // Read after the renders, this is a peak for the whole process, set-up included: the float
  // picture built for the upload takes 6000 * 4000 * 16 bytes, about 366 MiB, at the larger size.
  state.counters["peak_rss_MiB"] = bench::peak_rss_mib();
}

// Sun rays while the sun is dragged: renders alternate between two places of
// the sun, so that none finds its march kept.
void BM_SunRaysMoving(benchmark::State& state) {
  Engine& e = bench_engine();
  GpuTex src = e.upload_linear(picture(1800, 1200));
  const RenderInputs inputs = chain_inputs(e, 1800, 1200);
  Recipe at[2];
  for (int i = 0; i < 2; ++i) {
    Edit edit;
    edit.tool = "sunrays";
    edit.params = *parse_json(i ? R"({"amount": 80, "center": [0.52, 0.2]})"
                                : R"({"amount": 80, "center": [0.5, 0.2]})")
                       ->as_object();
    at[i].edits = {edit};
  }
  RenderOptions o;
  o.width = 1800;
  o.height = 1200;
  // Both places are rendered once outside the timing. This pass ends on at[1] and the timed loop
  // starts with at[0], so even the first timed render sees the sun in a new place.
  for (const Recipe& r : at)
    e.render(src, false, r, inputs, o, gpu::TextureFormat::Rgba8Unorm, false);
  e.device.poll(true);
  const double start = bench::process_cpu_ms();
  size_t n = 0;
  for (auto _ : state) {
    GpuTex out =
        e.render(src, false, at[n++ % 2], inputs, o, gpu::TextureFormat::Rgba8Unorm, false);
    e.device.poll(true);
    benchmark::DoNotOptimize(out.width);
  }
  state.counters["work_ms"] = (bench::process_cpu_ms() - start) / double(state.iterations());
}

// The baseline to subtract from the 1800 x 1200 chain times. It gets no maps or sky picture, as an
// empty recipe names none.
void BM_NoEdits(benchmark::State& state) {
  Engine& e = bench_engine();
  GpuTex src = e.upload_linear(picture(1800, 1200));
  RenderOptions o;
  o.width = 1800;
  o.height = 1200;
  bench::time_renders(state, e, src, Recipe{}, {}, o);
}

// The peers: ImageMagick's barrel distortion and wavelet denoise of a picture
// of the same size, read from its own cache format, timed as whole processes.
void peer(benchmark::State& state, int w, int h, const std::string& operation) {
  // The process id in the name keeps two benchmark processes running at once from overwriting or
  // deleting each other's input.
  const auto dir =
      std::filesystem::temp_directory_path() / ("bench-chains-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string in = (dir / "in.mpc").string();
  const std::string make = "convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                           " -seed 7 plasma:fractal '" + in + "' >/dev/null 2>&1";
  // The input is made before the loop, so its cost is not timed. SkipWithError does not leave the
  // function by itself, hence the return.
  if (std::system(make.c_str()) != 0) {
    state.SkipWithError("ImageMagick is not installed");
    return;
  }
  // Writing to null: leaves encoding and saving out of the time; starting the process and reading
  // the input remain in it.
  const std::string run = "convert '" + in + "' " + operation + " null: >/dev/null 2>&1";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(run.c_str()));
  std::filesystem::remove_all(dir);
}
void BM_PeerBarrel(benchmark::State& state) {
  peer(state, 6000, 4000, "-distort Barrel '0.0 0.0 0.0048 1.0'");
}
void BM_PeerWaveletDenoise(benchmark::State& state) {
  peer(state, 1800, 1200, "-wavelet-denoise 5%");
}
// The work runs in a child process, whose CPU time does not show in this process's clock, so wall
// time is the figure to read.
BENCHMARK(BM_PeerBarrel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PeerWaveletDenoise)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Registers indices 0 to 11 for the twelve rows at one size. A row added to kChains is picked up
// here without further change.
void chains_at(benchmark::internal::Benchmark* b, int w, int h) {
  for (int i = 0; i < int(std::size(kChains)); ++i) b->Args({w, h, i});
}

BENCHMARK(BM_NoEdits)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SunRaysMoving)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Chain)
    ->Apply([](benchmark::internal::Benchmark* b) { chains_at(b, 1800, 1200); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// One timed render for each chain, after the untimed one in time_renders, keeps the large size
// affordable.
BENCHMARK(BM_Chain)
    ->Apply([](benchmark::internal::Benchmark* b) { chains_at(b, 6000, 4000); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace quenlory
