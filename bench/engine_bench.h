// Shared pieces of the engine benchmarks: one headless engine, a random
// picture, process CPU time and the timed render loop.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdlib>
#include <random>

#include "cpu_time.h"
#include "engine/engine.h"

namespace quenlory::bench {

// The process's peak resident memory so far, in MiB.
inline double peak_rss_mib() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_maxrss) / 1024.0;
}

inline Engine& bench_engine() {
  static Engine e = [] {
    auto made = Engine::new_headless();
    if (!made.ok()) std::abort();
    return std::move(*made);
  }();
  return e;
}

// Linear values from 0 to 1.5 with opaque alpha, the same on every run.
inline LinearImage picture(uint32_t w, uint32_t h) {
  LinearImage img;
  img.width = w;
  img.height = h;
  img.pixels.resize(size_t(w) * h * 4);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(0.0f, 1.5f);
  for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = (i % 4 == 3) ? 1.0f : d(rng);
  return img;
}

// Renders once to build the pipelines, then times the renders and reports
// the CPU work per render as "work_ms", steadier than wall time on a busy machine.
inline void time_renders(benchmark::State& state, Engine& e, const GpuTex& src,
                         const Recipe& recipe, const RenderInputs& inputs, const RenderOptions& o) {
  e.render(src, false, recipe, inputs, o, gpu::TextureFormat::Rgba8Unorm, false);
  e.device.poll(true);
  const double start = process_cpu_ms();
  for (auto _ : state) {
    GpuTex out = e.render(src, false, recipe, inputs, o, gpu::TextureFormat::Rgba8Unorm, false);
    e.device.poll(true);
    benchmark::DoNotOptimize(out.width);
  }
  state.counters["work_ms"] = (process_cpu_ms() - start) / double(state.iterations());
}

}  // namespace quenlory::bench
