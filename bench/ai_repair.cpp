// Shake repair, old-photo repair and the fringe estimate on pictures made by
// ImageMagick at 6000 x 4000: classic sharpening of the 18 MP capped picture
// with a 16-pixel shake at 30 degrees, the shake measurement, the restore
// chain without colorize on its 2048 working copy, and auto_ca_image.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <numbers>

#include "ai/autoca.h"
#include "ai/deblur.h"
#include "ai/enhance.h"
#include "ai/restore.h"
#include "codecs/still.h"
#include "cpu_time.h"

namespace {

namespace fs = std::filesystem;
using namespace quenlory;

// Times each repair step by itself on one noisy, motion-blurred picture that is drawn and decoded
// once per process. The fixture keeps two versions: sharpening and shake measurement use the
// capped one, while the fringe estimate takes the full picture and the restore chain shrinks it
// first. A missing ImageMagick or a failed decode leaves ok false, and the benchmarks then skip.
// The folder is removed when the static fixture is destroyed at exit.
struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("bench-repair-" + std::to_string(::getpid()));
  LinearImage picture, capped;
  bool ok = false;
  Fixture() {
    fs::create_directories(dir);
    const std::string png = (dir / "big.png").string();
    // The blur follows the noise, so the noise is smeared along the same 30-degree direction as
    // the gradient.
    ok = std::system(("convert -size 6000x4000 gradient:orange-navy -seed 7 -attenuate 0.4 "
                      "+noise Gaussian -motion-blur 0x8+30 '" +
                      png + "'")
                         .c_str()) == 0;
    if (!ok) return;
    auto decoded = still::decode_still(png);
    ok = bool(decoded);
    if (!ok) return;
    picture = std::move(decoded.value());
    // The cap is applied once here, so its cost is in none of the timings.
    capped = ai::enhance::cap_pixels(picture);
  }
  ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ClassicSharpen(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("ImageMagick is missing");
  // The angle is in radians: pi / 6 is the 30 degrees the picture was blurred at. Giving the shake
  // directly keeps the measurement out of this benchmark.
  const ai::deblur::Shake shake{16.0f, std::numbers::pi_v<float> / 6, 0.5f};
  for (auto _ : state) {
    auto out = ai::deblur::classic_sharpen(f.capped, shake);
    benchmark::DoNotOptimize(out.pixels.data());
  }
}
BENCHMARK(BM_ClassicSharpen)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_Measure(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("ImageMagick is missing");
  // Processor time is read around the loop only; divided by the iterations it shows the total work
  // of all threads beside the wall time.
  const double start = bench::process_cpu_ms();
  for (auto _ : state) benchmark::DoNotOptimize(ai::deblur::measure(f.capped));
  state.counters["work_ms"] = (bench::process_cpu_ms() - start) / double(state.iterations());
}
BENCHMARK(BM_Measure)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_RestoreChain(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("ImageMagick is missing");
  // The longer edge becomes 2048, so 6000 x 4000 shrinks to about 2048 x 1365 before the
  // conversion to display values.
  const LinearImage work = f.picture.resize_max_edge(2048);
  const std::vector<float> rgb = ai::enhance::to_display_rgb(work);
  std::vector<float> copy;
  for (auto _ : state) {
    // Both repair calls change the buffer in place, so each round needs the unrepaired pixels
    // back; otherwise later rounds would work on an already repaired picture. The copy is made
    // with the clock paused.
    state.PauseTiming();
    copy = rgb;
    state.ResumeTiming();
    // The two steps share one buffer, so the fading repair sees the picture with the damage
    // already removed.
    ai::restore::remove_damage(copy, work.width, work.height, 0.6f);
    ai::restore::repair_fading(copy);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_RestoreChain)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_AutoCa(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) return state.SkipWithError("ImageMagick is missing");
  for (auto _ : state) benchmark::DoNotOptimize(ai::autoca::auto_ca_image(f.picture));
}
BENCHMARK(BM_AutoCa)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
