// libFuzzer target: the ONNX model reader and the graph rewrite on arbitrary
// bytes; a model it rewrites must index again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ai/onnx_patch.h"

using namespace quenlory::ai::onnx_patch;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto index = index_model(Bytes(reinterpret_cast<const char*>(data), size));
  if (!index) return 0;
  // The default part budget and a small one that cuts tiny sampling chains.
  for (double budget : {7'000'000.0, 64.0}) {
    GraphIndex copy = *index;
    copy.part_budget = budget;
    rewrite_graph(copy);
    if (!index_model(write_model(copy))) std::abort();
  }
  return 0;
}
