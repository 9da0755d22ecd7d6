// libFuzzer target: the preset file reader; the presets it returns must
// write and read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "contract/preset_file.h"

using namespace quenlory;

// Reads the input, writes the accepted presets out and reads that text again, then compares the
// two lists by position; refused input ends the run quietly, while a mismatch aborts so that
// libFuzzer records a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = preset_file::read_presets(text);
  if (!read) return 0;
  std::vector<preset_file::PresetSource> sources;
  // PresetSource holds views and a reference into *read, so p must stay a reference and read must
  // outlive sources.
  for (const auto& p : *read) sources.push_back({p.name, p.group, p.recipe});
  auto back = preset_file::read_presets(preset_file::write_presets(sources));
  if (!back || back->size() != read->size()) std::abort();
  for (size_t i = 0; i < read->size(); ++i) {
    const auto& a = (*read)[i];
    const auto& b = (*back)[i];
    // Edits get fresh ids on every read.
    if (a.name != b.name || a.group != b.group || a.recipe.profile != b.recipe.profile ||
        a.recipe.edits.size() != b.recipe.edits.size())
      std::abort();
    for (size_t e = 0; e < a.recipe.edits.size(); ++e) {
      const auto& x = a.recipe.edits[e];
      const auto& y = b.recipe.edits[e];
      // Member order in params does not matter, but number kind does: integer 1 differs from float
      // 1.0.
      if (x.tool != y.tool || x.enabled != y.enabled || !(x.params == y.params) ||
          !(x.mask == y.mask))
        std::abort();
    }
  }
  return 0;
}
