// Per tool, which parts of its final pass its uniforms leave switched off.
#include "engine/tool_switches.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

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
// Flags travel as floats in the uniform block, so they are split at one half instead of compared
// with 1.
bool on(float flag) { return flag > 0.5f; }

// The switches whose condition holds, in the order given.
Switches pick(std::initializer_list<std::pair<bool, std::string_view>> rows) {
  // The list follows the order of the rows, so equal conditions give equal lists. The names are
  // views of string literals and stay valid after the rows are gone.
  Switches s;
  for (const auto& [holds, name] : rows)
    if (holds) s.push_back(name);
  return s;
}

// Slot p0[0] is vibrance, as the color packer lays it out.
Switches color(const PassUniforms& u) {
  return pick({{!on(u.flags[2]), "COLOR_NO_CAST"}, {u.p0[0] == 0.0f, "COLOR_NO_VIB"}});
}

// The eight color bands fill two vectors per property, so a switch is set only when all eight of
// its values are 0. One moved band keeps that property's code for the whole pass.
Switches hsl(const PassUniforms& u) {
  return pick({{zero(u.p0, u.p1), "HSL_NO_HUE"},
               {zero(u.p2, u.p3), "HSL_NO_SAT"},
               {zero(u.p4, u.p5), "HSL_NO_LUM"}});
}

// Slots 1 and 2 are saturation and luminance. The hue in slot 0 is left out, so a range with a hue
// but neither of the others still counts as off.
Switches grade(const PassUniforms& u) {
  return pick({{zero({u.p0[1], u.p0[2]}), "GRADE_NO_SHADOW"},
               {zero({u.p1[1], u.p1[2]}), "GRADE_NO_MID"},
               {zero({u.p2[1], u.p2[2]}), "GRADE_NO_HIGH"},
               {zero({u.p3[1], u.p3[2]}), "GRADE_NO_GLOBAL"}});
}

// The fourth slots are not tested, since the packer fills them from an empty key. One offset other
// than 0 among the nine keeps the offsets in.
Switches harmony(const PassUniforms& u) {
  return pick(
      {{u.p0[2] == 0.0f, "HARMONY_NO_CONTRAST"},
       {zero({u.p2[0], u.p2[1], u.p2[2], u.p3[0], u.p3[1], u.p3[2], u.p4[0], u.p4[1], u.p4[2]}),
        "HARMONY_NO_OFFSETS"}});
}

// Bands smoothed in the pass: bit i of the count says band i + 1 is in pairs,
// for structure bit 3 that its finest is the band itself, bit 4 that the
// coarsest is kept beside the middle one and bit 5 that the ring's range is
// made apart; for dramatic, bit 2 that its wide smoothing is kept beside the
// fine one.
bool bit(float bits, int i) { return (int(bits) >> i & 1) != 0; }

// The band bits count only while p1[1] is on. With p1[2] at 11, bits 0, 1 and 3 are set, giving
// BAND1_PAIRS, BAND2_PAIRS and BAND1_FOUR. The structure packer writes p0 alone, so p1 and the
// flags must be filled in before this reads them.
Switches structure(const PassUniforms& u) {
  const bool bands = on(u.p1[1]);
  return pick({{u.p0[2] == 0.0f, "STRUCT_NO_TEXTURE"},
               {u.p0[0] == 0.0f, "STRUCT_NO_STRUCTURE"},
               {u.p0[1] == 0.0f, "STRUCT_NO_CLARITY"},
               {!(on(u.p0[3]) && on(u.flags[3])), "STRUCT_NO_PEOPLE"},
               {bands, "STRUCT_BANDS"},
               {bands && bit(u.p1[2], 0), "BAND1_PAIRS"},
               {bands && bit(u.p1[2], 1), "BAND2_PAIRS"},
               {bands && bit(u.p1[2], 2), "BAND3_PAIRS"},
               {bands && bit(u.p1[2], 3), "BAND1_FOUR"},
               {bands && bit(u.p1[2], 4), "BAND3_IN_BAND2"},
               {bands && bit(u.p1[2], 5), "BAND1_RING"}});
}

// Same scheme as structure but one slot earlier: p1[0] is the gate and p1[1] holds the bits.
Switches dramatic(const PassUniforms& u) {
  const bool smooth = on(u.p1[0]);
  return pick({{smooth, "DRAMATIC_SMOOTH"},
               {smooth && bit(u.p1[1], 0), "WIDE_PAIRS"},
               {smooth && bit(u.p1[1], 1), "FINE_PAIRS"},
               {smooth && bit(u.p1[1], 2), "WIDE_IN_FINE"}});
}

// Slot p0[2] is masking; the two p1 flags are not written by the sharpen packer.
Switches sharpen(const PassUniforms& u) {
  return pick({{u.p0[2] == 0.0f, "SHARPEN_NO_MASK"},
               {on(u.p1[1]), "SHARPEN_LUMA"},
               {on(u.p1[2]), "SHARPEN_RANGE"}});
}

Switches enhance(const PassUniforms& u) { return pick({{u.p0[1] == 0.0f, "ENHANCE_NO_SKY"}}); }

Switches dodgeburn(const PassUniforms& u) {
  return pick({{!on(u.flags[2]), "DODGE_NO_LIGHT"}, {!on(u.flags[3]), "DODGE_NO_DARK"}});
}

Switches grain(const PassUniforms& u) { return pick({{u.p0[2] == 0.0f, "GRAIN_NO_ROUGH"}}); }

// An absent table is reported alone, since the other switches would say nothing more about a pass
// without one.
Switches lut(const PassUniforms& u) {
  if (u.flags[2] < 0.5f) return {"LUT_ABSENT"};
  return pick({{u.p0[2] == 0.0f, "LUT_NO_CONTRAST"}, {u.p0[3] == 0.0f, "LUT_NO_SAT"}});
}

Switches highkey(const PassUniforms& u) { return pick({{u.p0[2] == 0.0f, "HIGHKEY_NO_GLOW"}}); }

Switches depthlight(const PassUniforms& u) { return pick({{!on(u.flags[2]), "DEPTH_NO_MAP"}}); }

// Without an overlay the single switch stands alone. Otherwise one mode switch is always in the
// list, because its row holds unconditionally.
Switches overlay(const PassUniforms& u) {
  if (u.flags[2] < 0.5f) return {"OVERLAY_ABSENT"};
  static constexpr std::string_view kModes[] = {"OVERLAY_MODE_0", "OVERLAY_MODE_1",
                                                "OVERLAY_MODE_2", "OVERLAY_MODE_3"};
  // The range check below guards the table: 2 picks OVERLAY_MODE_2, while 7 or a negative number
  // falls to OVERLAY_MODE_4.
  const long mode = std::lround(u.p0[1]);
  return pick({{!(on(u.p0[2]) && on(u.flags[3])), "OVERLAY_NO_SUBJECT"},
               {!(on(u.p0[3]) && on(u.flags[1])), "OVERLAY_NO_SKY"},
               {true, mode >= 0 && mode < 4 ? kModes[mode] : "OVERLAY_MODE_4"}});
}

// The detail part needs its flag and both p0 values, so a 0 in either one is enough to drop it.
Switches ai_result(const PassUniforms& u) {
  if (u.flags[2] < 0.5f) return {"AI_ABSENT"};
  return pick({{!on(u.flags[3]) || u.p0[0] == 0.0f || u.p0[1] == 0.0f, "AI_NO_DETAIL"}});
}

// The first three rows exclude each other, so exactly one base switch is given. Repair stays in
// only for highlights below 0 with flags[3] on; raising highlights drops it.
Switches light(const PassUniforms& u) {
  return pick({{!on(u.flags[2]), "LIGHT_NO_BASE"},
               {on(u.flags[2]) && on(u.p1[2]), "LIGHT_BASE_FIT"},
               {on(u.flags[2]) && !on(u.p1[2]), "LIGHT_BASE_READ"},
               {!(u.p0[2] < 0.0f && on(u.flags[3])), "LIGHT_NO_REPAIR"},
               {u.p0[1] == 0.0f, "LIGHT_NO_CONTRAST"}});
}

Switches curves(const PassUniforms& u) { return pick({{!on(u.p0[0]), "CURVES_NO_LUMA"}}); }

// Tools that share a pass must share a reader, as mixer does with hsl, because the switches belong
// to the pass.
const std::map<std::string_view, Reader>& readers() {
  static const std::map<std::string_view, Reader> m = {
      {"light", light},
      {"curves", curves},
      {"color", color},
      {"hsl", hsl},
      {"mixer", hsl},
      {"grade", grade},
      {"grading", grade},
      {"harmony", harmony},
      {"structure", structure},
      {"dramatic", dramatic},
      {"sharpen", sharpen},
      {"enhance", enhance},
      {"dodgeburn", dodgeburn},
      {"grain", grain},
      {"lut", lut},
      {"film", lut},
      {"highkey", highkey},
      {"depthlight", depthlight},
      {"overlay", overlay},
      {"aidenoise", ai_result},
      {"aisharpen", ai_result},
      {"restore", ai_result},
  };
  return m;
}

}  // namespace

// Call this once the uniforms are final: a value changed from 0 afterwards would meet a variant
// built without its part. A tool with no reader, such as vignette, gets no switches.
std::vector<std::string_view> pass_switches(std::string_view tool, const PassUniforms& u) {
  auto it = readers().find(tool);
  return it == readers().end() ? Switches{} : it->second(u);
}

}  // namespace quenlory::shaders::tools
