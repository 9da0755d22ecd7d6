// Cost of the per-edit parameter operations the renderer and the editors call
// on every change: neutrality, cleaning and the first build of the table.
#include <benchmark/benchmark.h>

#include "contract/tools.h"

namespace {

using quenlory::JsonValue;
using quenlory::ParamMap;
namespace tools = quenlory::tools;

ParamMap hsl_edit() {
  ParamMap p = tools::defaults("hsl");
  p.set("magentaL", 12.0);  // the last parameter, so neutrality walks them all
  return p;
}

void BM_IsNeutralLight(benchmark::State& state) {
  ParamMap p = tools::defaults("light");
  for (auto _ : state) benchmark::DoNotOptimize(tools::is_neutral("light", p));
}
BENCHMARK(BM_IsNeutralLight);

void BM_IsNeutralHsl(benchmark::State& state) {
  ParamMap p = hsl_edit();
  for (auto _ : state) benchmark::DoNotOptimize(tools::is_neutral("hsl", p));
}
BENCHMARK(BM_IsNeutralHsl);

void BM_CleanParamsHsl(benchmark::State& state) {
  ParamMap p = hsl_edit();
  p.set("redS", 140);
  p.set("extra", "x");
  for (auto _ : state) benchmark::DoNotOptimize(tools::clean_params("hsl", p));
}
BENCHMARK(BM_CleanParamsHsl);

void BM_FindLastTool(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tools::find_tool("restore"));
}
BENCHMARK(BM_FindLastTool);

}  // namespace
