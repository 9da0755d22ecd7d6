// libFuzzer target: the XMP and .lrtemplate preset readers and the packet
// search; names leave as valid UTF-8 and recipes write and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalog/lightroom/presets.h"
#include "contract/utf8.h"

using namespace quenlory;
using namespace quenlory::lightroom;

namespace {

void check(const std::optional<presets::ImportedPreset>& p) {
  if (!p) return;
  if (!is_valid_utf8(p->name)) std::abort();
  if (!Recipe::read_json(Recipe::to_json_string(p->recipe))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = lossy_utf8(bytes);
  check(presets::parse_lr_xmp_preset(text));
  check(presets::parse_lrtemplate_preset(text));
  if (auto packet = presets::embedded_xmp(bytes)) {
    if (!is_valid_utf8(*packet)) std::abort();
    check(presets::parse_lr_xmp_preset(*packet));
  }
  return 0;
}
