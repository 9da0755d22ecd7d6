// The pass of each single-pass tool; its body is the shader file named after
// the pass.
#include "engine/tool_shaders.h"

#include <map>

#include "engine/shaders.h"

namespace quenlory::shaders::tools {

namespace {
// Maps tool names to pass names, and several tools may share a pass: mixer uses that of hsl, film
// that of lut, and the three AI tools t_ai_result. They differ only in what they bind and pack.
// Being local to the function, the map is built on first use, whatever the order in which other
// statics are set up.
const std::map<std::string_view, std::string_view>& passes() {
  static const std::map<std::string_view, std::string_view> m = {
      {"light", "t_light"},
      {"balance", "t_balance"},
      {"curves", "t_curves"},
      {"color", "t_color"},
      {"hsl", "t_hsl"},
      {"mixer", "t_hsl"},
      {"grade", "t_grade"},
      {"grading", "t_grade"},
      {"harmony", "t_harmony"},
      {"vignette", "t_vignette"},
      {"matte", "t_matte"},
      {"lut", "t_lut"},
      {"film", "t_lut"},
      {"fog", "t_fog"},
      {"foliage", "t_foliage"},
      {"relight", "t_relight"},
      {"overlay", "t_overlay"},
      {"aidenoise", "t_ai_result"},
      {"aisharpen", "t_ai_result"},
      {"restore", "t_ai_result"},
      {"denoise", "t_denoise"},
      {"lens", "t_lens"},
      {"twilight", "t_twilight"},
      {"bokeh", "p_bokeh_back"},
      {"background", "p_bg_final"},
      {"bw", "t_bw"},
      {"toning", "t_toning"},
      {"supercontrast", "t_supercontrast"},
      {"enhance", "t_enhance"},
      {"structure", "t_structure"},
      {"sharpen", "t_sharpen"},
      {"dodgeburn", "t_dodgeburn"},
      {"grain", "t_grain"},
      {"dramatic", "t_dramatic"},
      {"highkey", "t_highkey"},
      {"golden", "t_golden"},
      {"water", "t_water"},
      {"depthlight", "t_depthlight"},
      {"erase", "t_erase"},
      {"dehaze", "t_dehaze"},
      {"rawdetail", "t_rawdetail"},
      {"sky", "t_sky"},
      {"sunrays", "t_sunrays"},
      {"studio", "p_studio_light"},
  };
  return m;
}
}  // namespace

// An unknown tool gets the plain copy pass instead of an error, so a misspelled name shows up as a
// tool without effect. The lookup is exact, case included.
ToolPass shader_for_tool(std::string_view tool) {
  auto it = passes().find(tool);
  const std::string_view pass = it == passes().end() ? std::string_view("copy") : it->second;
  return {pass, body(pass)};
}

}  // namespace quenlory::shaders::tools
