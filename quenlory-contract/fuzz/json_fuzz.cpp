// libFuzzer target: the JSON parser under each duplicate-key policy and both
// object orders; what it accepts must write and parse back to an equal value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "contract/json.h"

using namespace quenlory;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto dup : {JsonDuplicates::KeepLast, JsonDuplicates::Error, JsonDuplicates::KeepAll}) {
    for (auto order : {JsonObject::Order::ByKey, JsonObject::Order::Insertion}) {
      JsonReadOptions opts;
      opts.duplicates = dup;
      opts.order = order;
      auto v = parse_json(text, opts);
      if (!v) {
        if (v.error().offset > size) std::abort();
        (void)v.error().describe();
        continue;
      }
      (void)json_number_text(text, *v);
      for (bool pretty : {false, true}) {
        JsonWriteOptions w;
        w.pretty = pretty;
        const std::string out = write_json(*v, w);
        // KeepAll objects may hold a key twice; write and read them the same way.
        auto back = parse_json(out, opts);
        if (!back || !(*back == *v)) std::abort();
        // Without KeepAll no key is written twice.
        JsonReadOptions strict;
        strict.duplicates = JsonDuplicates::Error;
        if (dup != JsonDuplicates::KeepAll && !parse_json(out, strict)) std::abort();
      }
    }
  }
  return 0;
}
