// The table of compiled-in shader texts: one pass per file under shaders/,
// named after the file, and the passes that share another pass's body.
#include "engine/shaders.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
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

Variant variant(std::string_view pass, std::string_view text,
                std::initializer_list<std::string_view> switches) {
  return variant(pass, text, std::span<const std::string_view>(switches.begin(), switches.size()));
}

Variant variant(std::string_view pass, std::string_view text,
                std::span<const std::string_view> switches) {
  if (switches.empty()) return {pass, text};
  std::string name(pass), defines;
  // A switch "NAME VALUE" defines NAME as VALUE, others as 1.
  for (std::string_view s : switches) {
    name.append("+").append(s);
    defines.append("#define ").append(s).append(s.find(' ') == s.npos ? " 1\n" : "\n");
  }
  return made_pass(name, [&] { return defines + std::string(text); });
}

Variant made_pass(const std::string& pass, const std::function<std::string()>& make) {
  // Engines on worker threads share the table; entries never move or go.
  struct Entry {
    std::string name, text;
  };
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<Entry>, std::less<>> made;
  std::lock_guard<std::mutex> hold(lock);
  auto it = made.find(pass);
  if (it == made.end()) {
    auto entry = std::make_unique<Entry>(Entry{pass, make()});
    it = made.emplace(pass, std::move(entry)).first;
  }
  return {it->second->name, it->second->text};
}

}  // namespace quenlory::shaders
