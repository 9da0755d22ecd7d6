// Cost of the recipe text the catalog reads and writes on every change, undo
// step and snapshot: a heavily edited recipe with brush strokes and a mask.
#include <benchmark/benchmark.h>

#include "contract/json.h"
#include "contract/recipe.h"

namespace {

using namespace quenlory;

Recipe heavy_recipe() {
  Recipe r;
  for (const char* tool : {"light", "balance", "color", "curves", "hsl", "grade", "vignette"})
    r.edits.push_back(Edit::make(tool, {}));
  Stroke s;
  for (int i = 0; i < 400; ++i) s.points.push_back({i / 400.0f, 0.5f, 1.0f});
  s.size = 0.05f;
  s.flow = 1;
  Mask mask;
  MaskNode node;
  node.id = new_id();
  node.shape.v = MaskShape::Brush{{s, s, s}};
  mask.nodes.push_back(node);
  r.edits[0].mask = mask;
  return r;
}

void BM_RecipeWrite(benchmark::State& state) {
  Recipe r = heavy_recipe();
  for (auto _ : state) benchmark::DoNotOptimize(Recipe::to_json_string(r));
}
BENCHMARK(BM_RecipeWrite);

void BM_RecipeReadWithRepair(benchmark::State& state) {
  std::string text = Recipe::to_json_string(heavy_recipe());
  for (auto _ : state) benchmark::DoNotOptimize(Recipe::from_json_str(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_RecipeReadWithRepair);

void BM_JsonParse(benchmark::State& state) {
  std::string text = Recipe::to_json_string(heavy_recipe());
  for (auto _ : state) benchmark::DoNotOptimize(parse_json(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_JsonParse);

}  // namespace
