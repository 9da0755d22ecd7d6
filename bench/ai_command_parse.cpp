// Cost of parsing a typed edit command, which the command box does again on
// every keystroke: a ten-word request in English and a Chinese one.
#include <benchmark/benchmark.h>

#include "ai/command.h"

namespace {

using quenlory::Edit;
using quenlory::ParamMap;
using quenlory::Recipe;
namespace command = quenlory::command;

Recipe edited_recipe() {
  Recipe r;
  r.edits.push_back(Edit::make("light", ParamMap{{"exposure", 0.3}, {"contrast", 10.0}}));
  r.edits.push_back(Edit::make("balance", ParamMap{{"temp", 12.0}}));
  r.edits.push_back(Edit::make("hsl", {}));
  r.edits.push_back(Edit::make("structure", ParamMap{{"clarity", 15.0}}));
  return r;
}

void parse(benchmark::State& state, const char* text) {
  const Recipe recipe = edited_recipe();
  for (auto _ : state) {
    auto result = command::parse_command(text, recipe);
    benchmark::DoNotOptimize(result);
  }
}

void BM_ParseTenWords(benchmark::State& state) {
  parse(state, "please make the sky a bit bluer and warmer shadows");
}
BENCHMARK(BM_ParseTenWords)->Unit(benchmark::kMicrosecond);

void BM_ParseChinese(benchmark::State& state) { parse(state, "天空更蓝一点，然后提亮人脸并降噪"); }
BENCHMARK(BM_ParseChinese)->Unit(benchmark::kMicrosecond);

void BM_ParseNotUnderstood(benchmark::State& state) {
  parse(state, "could you do something nice with this old picture of mine");
}
BENCHMARK(BM_ParseNotUnderstood)->Unit(benchmark::kMicrosecond);

}  // namespace
