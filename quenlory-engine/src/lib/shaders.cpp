// The table of compiled-in shader texts: one pass per file under shaders/,
// named after the file, and the passes that share another pass's body.
#include "engine/shaders.h"

#include <vector>

#include "shader_table.inc"

namespace quenlory::shaders {

namespace {
// Pass names whose body lives in a file named otherwise.
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"raw_look", "output"},
};

const std::vector<PassBody>& table() {
  static const std::vector<PassBody> t = [] {
    std::vector<PassBody> all(std::begin(kGeneratedPasses), std::end(kGeneratedPasses));
    for (const auto& [alias, pass] : kAliases)
      for (const PassBody& b : kGeneratedPasses)
        if (b.pass == pass) all.push_back({alias, b.file, b.text});
    return all;
  }();
  return t;
}
}  // namespace

std::string_view prelude() { return e::shader_prelude; }

std::span<const PassBody> all() { return table(); }

std::string_view body(std::string_view pass) {
  for (const PassBody& b : table())
    if (b.pass == pass) return b.text;
  return {};
}

}  // namespace quenlory::shaders
