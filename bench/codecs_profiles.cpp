// The lens match (its first call parses the compiled-in table) and the bake
// of a camera profile Debian's rawtherapee-data installs.
#include <benchmark/benchmark.h>

#include <chrono>

#include "codecs/dcp.h"
#include "codecs/lensfun.h"

namespace quenlory {
namespace {

void BM_FirstLensMatch(benchmark::State& state) {
  for (auto _ : state) {
    // Only the first iteration of the process parses; it is what this reports.
    const auto t0 = std::chrono::steady_clock::now();
    auto m = lensfun::match_lens_profile("Canon EOS M50", "EF-M28mm f/3.5 MACRO IS STM", 28, 5.6);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(m);
    state.counters["first_ms"] = ms;
    if (!m) state.SkipWithError("no match");
  }
}

void BM_LensMatch(benchmark::State& state) {
  lensfun::lens_table();
  for (auto _ : state) {
    auto m = lensfun::match_lens_profile("Canon EOS M50", "EF-M28mm f/3.5 MACRO IS STM", 28, 5.6);
    benchmark::DoNotOptimize(m);
  }
}

void BM_LoadDcpLut(benchmark::State& state) {
  for (auto _ : state) {
    auto lut = dcp::load_dcp_lut("/usr/share/rawtherapee/dcpprofiles/Canon EOS 100D.dcp");
    if (!lut.ok()) state.SkipWithError("no profile");
    benchmark::DoNotOptimize(lut);
  }
}

BENCHMARK(BM_FirstLensMatch)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LensMatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadDcpLut)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quenlory
