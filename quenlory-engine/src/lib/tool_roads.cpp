// The road of every tool id: the special chains, the chains of their own
// and, for everything else, the single pass.
#include "engine/tool_roads.h"

#include <spdlog/spdlog.h>

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "chains/chain_kit.h"
#include "engine/tool_inputs.h"

namespace quenlory::roads {

namespace {

// The tools with a chain function of their own. The keys are views of string literals, which live
// as long as the program. road_for asks the specials first, then this table, so a name in both
// would never reach its chain here.
const std::map<std::string_view, Chain>& chains() {
  static const std::map<std::string_view, Chain> m = {
      {"denoise", chains::denoise},
      {"dehaze", chains::dehaze},
      {"supercontrast", chains::supercontrast},
      {"lens", chains::lens},
      {"sky", chains::sky},
      {"fog", chains::fog},
      {"sunrays", chains::sunrays},
      {"golden", chains::golden},
      {"twilight", chains::twilight},
      {"water", chains::water},
      {"relight", chains::relight},
  };
  return m;
}

const std::set<std::string_view>& specials() {
  static const std::set<std::string_view> s = {
      "clone", "starlight", "mystical", "glow",  "neon",   "blur",       "match",
      "skin",  "face",      "body",     "bokeh", "studio", "background",
  };
  return s;
}

}  // namespace

// A name found in neither table is not refused: it gets the Single road with whatever
// inputs::prepare_for gives for it.
Road road_for(std::string_view tool) {
  if (specials().count(tool)) return {Kind::Special, nullptr, nullptr};
  if (auto it = chains().find(tool); it != chains().end())
    return {Kind::Chain, it->second, nullptr};
  return {Kind::Single, nullptr, inputs::prepare_for(tool)};
}

namespace {
struct Warned {
  std::mutex lock;
  std::set<std::string, std::less<>> tools;
};
Warned& warned() {
  static Warned w;
  return w;
}
}  // namespace

// The insert reports true only for a name not yet in the set, so a tool met on every render is
// logged once, even when several threads ask together.
void warn_unbuilt(std::string_view tool) {
  Warned& w = warned();
  std::lock_guard g(w.lock);
  if (w.tools.insert(std::string(tool)).second)
    spdlog::warn("engine: the {} tool is not rendered yet; its edits are skipped", tool);
}

// After this each tool can be logged once more.
void forget_warnings() {
  Warned& w = warned();
  std::lock_guard g(w.lock);
  w.tools.clear();
}

}  // namespace quenlory::roads
