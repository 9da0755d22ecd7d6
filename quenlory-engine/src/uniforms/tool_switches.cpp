// Per tool, which parts of its final pass its uniforms leave switched off.
#include "engine/tool_switches.h"

#include <map>

namespace quenlory::shaders::tools {

namespace {

using Switches = std::vector<std::string_view>;
using Reader = Switches (*)(const PassUniforms&);

const std::map<std::string_view, Reader>& readers() {
  static const std::map<std::string_view, Reader> m = {};
  return m;
}

}  // namespace

std::vector<std::string_view> pass_switches(std::string_view tool, const PassUniforms& u) {
  auto it = readers().find(tool);
  return it == readers().end() ? Switches{} : it->second(u);
}

}  // namespace quenlory::shaders::tools
