// libFuzzer target: the forgiving recipe reader; whatever it returns must
// write and read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "contract/recipe.h"

using namespace quenlory;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Recipe r = Recipe::from_json_str(text);
  (void)Recipe::is_edited(r);
  const std::string out = Recipe::to_json_string(r);
  auto back = Recipe::read_json(out);
  if (!back || !(*back == r)) std::abort();
  if (!(Recipe::from_json_str(out) == r)) std::abort();
  return 0;
}
