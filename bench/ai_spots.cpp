// The spot search on a 6000 x 4000 sky drawn by ImageMagick with 40 dust
// spots and two power lines: the whole search with the tiny scene segmenter,
// and the dust search alone on the 2000 x 1333 working picture.
#include <benchmark/benchmark.h>

#include <cmath>

#include "ai/refine.h"
#include "ai/spots.h"
#include "ai_bench.h"
#include "cpu_time.h"

namespace {

using namespace quenlory;
using namespace quenlory::ai;

// Measures the spot search against a picture whose contents are known: 40 dark discs and two thin
// lines on a pale gradient. The static fixture draws it once, and both benchmarks read it.
// BM_FindSpots runs the whole search through the runtime, while BM_FindDust prepares the working
// picture, sky map and wire map itself and times only the dust step. Both report the count found,
// so a change in speed can be checked against a change in results.
const bench::AiFixture& fixture() {
  static const bench::AiFixture f = [] {
    std::string draw =
        "-size 6000x4000 gradient:'#9cc0ec'-'#d8e6fa' -stroke 'gray(45%)' "
        "-strokewidth 3 -draw 'line 0,700 6000,1000' -draw 'line 0,1500 6000,1300' "
        "-stroke none -fill 'rgba(0,0,0,0.14)'";
    // Five rows of eight discs, 700 pixels apart, with k % 3 shifting some down by 60 or 120. For
    // k = 10 that gives x = 300 + 2 * 700 = 1700 and y = 400 + 700 + 60 = 1160.
    for (int k = 0; k < 40; ++k) {
      const int x = 300 + (k % 8) * 700, y = 400 + (k / 8) * 700 + (k % 3) * 60;
      // A circle is given by its centre and a point on its edge, so the radius is 15, 18, 21 or 24
      // pixels as k % 4 goes from 0 to 3.
      draw += " -draw 'circle " + std::to_string(x) + "," + std::to_string(y) + " " +
              std::to_string(x + 15 + k % 4 * 3) + "," + std::to_string(y) + "'";
    }
    // The blur comes after the drawing to soften the edges of discs and lines, and the noise comes
    // last so that it stays sharp.
    return bench::make_fixture(
        "scene_segmenter", "pp-mobileseg-base.onnx",
        draw + " -blur 0x4 -alpha off -seed 5 -attenuate 0.15 +noise Gaussian -depth 8", 6000);
  }();
  return f;
}

void BM_FindSpots(benchmark::State& state) {
  const bench::AiFixture& f = fixture();
  if (!f.ok) return state.SkipWithError("no runtime, python3-onnx or ImageMagick");
  uint32_t dust = 0, wires = 0;
  const double start = bench::process_cpu_ms();
  for (auto _ : state) {
    auto found = f.runtime.find_spots(f.picture);
    dust = found->dust_count, wires = found->wire_count;
    benchmark::DoNotOptimize(found);
  }
  state.counters["work_ms"] = (bench::process_cpu_ms() - start) / double(state.iterations());
  state.counters["dust"] = dust;
  state.counters["wires"] = wires;
}
BENCHMARK(BM_FindSpots)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FindDust(benchmark::State& state) {
  const bench::AiFixture& f = fixture();
  if (!f.ok) return state.SkipWithError("no runtime, python3-onnx or ImageMagick");
  const LinearImage working = f.picture.resize_max_edge(2000);
  spots::WorkImage work{std::vector<float>(size_t(working.width) * working.height * 3),
                        working.width, working.height};
  const std::vector<uint8_t> bytes = working.to_srgb_u8();
  // bytes holds four values a pixel and work.rgb three, so the index is split into pixel and
  // channel. For i = 7 that is pixel 2, channel 1, byte 9.
  for (size_t i = 0; i < work.rgb.size(); ++i)
    work.rgb[i] = float(bytes[i / 3 * 4 + i % 3]) / 255.0f;
  auto maps = f.runtime.scene_maps(working);
  if (!maps) return state.SkipWithError(maps.error().fmt().c_str());
  const GrayMap& m = maps->at(Aux::Sky);
  std::vector<float> sky(m.data.size());
  for (size_t i = 0; i < sky.size(); ++i) sky[i] = float(m.data[i]) / 255.0f;
  // find_wires and find_dust get the sky map at the size of the working picture, whatever size the
  // segmenter returned.
  sky = refine::resize(sky, m.width, m.height, 1, work.width, work.height);
  // The wire map is an input of the dust search, so it has to be found first; it stays outside the
  // timing.
  const auto lines = spots::find_wires(work, sky);
  uint32_t dust = 0;
  const double start = bench::process_cpu_ms();
  for (auto _ : state) {
    auto found = spots::find_dust(work, &sky, lines.first.data);
    dust = found.second;
    benchmark::DoNotOptimize(found);
  }
  state.counters["work_ms"] = (bench::process_cpu_ms() - start) / double(state.iterations());
  state.counters["dust"] = dust;
}
BENCHMARK(BM_FindDust)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
