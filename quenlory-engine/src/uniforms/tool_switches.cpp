// Per tool, which parts of its final pass its uniforms leave switched off.
#include "engine/tool_switches.h"

#include <algorithm>
#include <map>

namespace quenlory::shaders::tools {

namespace {

using Switches = std::vector<std::string_view>;
using Reader = Switches (*)(const PassUniforms&);

bool zero(std::initializer_list<float> v) {
  return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
}
bool zero(const Vec4& a, const Vec4& b) {
  return zero({a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]});
}
void add_if(Switches& s, bool on, std::string_view name) {
  if (on) s.push_back(name);
}

Switches color(const PassUniforms& u) {
  Switches s;
  add_if(s, !(u.flags[2] > 0.5f), "COLOR_NO_CAST");
  add_if(s, u.p0[0] == 0.0f, "COLOR_NO_VIB");
  return s;
}

Switches hsl(const PassUniforms& u) {
  Switches s;
  add_if(s, zero(u.p0, u.p1), "HSL_NO_HUE");
  add_if(s, zero(u.p2, u.p3), "HSL_NO_SAT");
  add_if(s, zero(u.p4, u.p5), "HSL_NO_LUM");
  return s;
}

Switches grade(const PassUniforms& u) {
  Switches s;
  add_if(s, zero({u.p0[1], u.p0[2]}), "GRADE_NO_SHADOW");
  add_if(s, zero({u.p1[1], u.p1[2]}), "GRADE_NO_MID");
  add_if(s, zero({u.p2[1], u.p2[2]}), "GRADE_NO_HIGH");
  add_if(s, zero({u.p3[1], u.p3[2]}), "GRADE_NO_GLOBAL");
  return s;
}

Switches structure(const PassUniforms& u) {
  Switches s;
  add_if(s, u.p0[2] == 0.0f, "STRUCT_NO_TEXTURE");
  add_if(s, u.p0[0] == 0.0f, "STRUCT_NO_STRUCTURE");
  add_if(s, u.p0[1] == 0.0f, "STRUCT_NO_CLARITY");
  add_if(s, !(u.p0[3] > 0.5f && u.flags[3] > 0.5f), "STRUCT_NO_PEOPLE");
  return s;
}

Switches sharpen(const PassUniforms& u) {
  Switches s;
  add_if(s, u.p0[2] == 0.0f, "SHARPEN_NO_MASK");
  return s;
}

Switches grain(const PassUniforms& u) {
  Switches s;
  add_if(s, u.p0[2] == 0.0f, "GRAIN_NO_ROUGH");
  return s;
}

Switches lut(const PassUniforms& u) {
  if (u.flags[2] < 0.5f) return {"LUT_ABSENT"};
  Switches s;
  add_if(s, u.p0[2] == 0.0f, "LUT_NO_CONTRAST");
  add_if(s, u.p0[3] == 0.0f, "LUT_NO_SAT");
  return s;
}

const std::map<std::string_view, Reader>& readers() {
  static const std::map<std::string_view, Reader> m = {
      {"color", color},     {"hsl", hsl},       {"mixer", hsl},
      {"grade", grade},     {"grading", grade}, {"structure", structure},
      {"sharpen", sharpen}, {"grain", grain},   {"lut", lut},
      {"film", lut},
  };
  return m;
}

}  // namespace

std::vector<std::string_view> pass_switches(std::string_view tool, const PassUniforms& u) {
  auto it = readers().find(tool);
  return it == readers().end() ? Switches{} : it->second(u);
}

}  // namespace quenlory::shaders::tools
