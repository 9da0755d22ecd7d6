// Per tool, which parts of its final pass its uniforms leave switched off.
#include "engine/tool_switches.h"

#include <map>

namespace quenlory::shaders::tools {

namespace {

using Switches = std::vector<std::string_view>;
using Reader = Switches (*)(const PassUniforms&);

Switches light(const PassUniforms& u) {
  Switches s;
  if (!(u.flags[2] > 0.5f)) s.push_back("LIGHT_NO_BASE");
  if (!(u.p0[2] < 0 && u.flags[3] > 0.5f)) s.push_back("LIGHT_NO_REPAIR");
  if (u.p0[1] == 0) s.push_back("LIGHT_NO_CONTRAST");
  return s;
}

Switches curves(const PassUniforms& u) {
  return u.p0[0] > 0.5f ? Switches{} : Switches{"CURVES_NO_LUMA"};
}

const std::map<std::string_view, Reader>& readers() {
  static const std::map<std::string_view, Reader> m = {{"light", light}, {"curves", curves}};
  return m;
}

}  // namespace

std::vector<std::string_view> pass_switches(std::string_view tool, const PassUniforms& u) {
  auto it = readers().find(tool);
  return it == readers().end() ? Switches{} : it->second(u);
}

}  // namespace quenlory::shaders::tools
