// The compiled-in bodies of the single-pass tools and the layer passes.
#include "engine/tool_shaders.h"

#include <array>

namespace quenlory::embedded {
// These are declarations only. A const at namespace scope has internal linkage by default, so each
// definition must be given external linkage too, or the link fails.
extern const std::string_view shader_t_color;
extern const std::string_view shader_t_hsl;
extern const std::string_view shader_t_grade;
extern const std::string_view shader_t_harmony;
extern const std::string_view shader_t_bw;
extern const std::string_view shader_t_toning;
extern const std::string_view shader_t_foliage;
extern const std::string_view shader_t_structure;
extern const std::string_view shader_t_sharpen;
extern const std::string_view shader_t_enhance;
extern const std::string_view shader_t_dodgeburn;
extern const std::string_view shader_t_dramatic;
extern const std::string_view shader_t_vignette;
extern const std::string_view shader_t_grain;
extern const std::string_view shader_t_matte;
extern const std::string_view shader_t_lut;
extern const std::string_view shader_t_highkey;
extern const std::string_view shader_t_depthlight;
extern const std::string_view shader_t_erase;
extern const std::string_view shader_t_overlay;
extern const std::string_view shader_t_ai_result;
extern const std::string_view shader_place_layer;
extern const std::string_view shader_blend_layer;
}  // namespace quenlory::embedded

namespace quenlory::shaders {

// Lists the bodies under the names that the other code asks for: layers::apply uses the last two,
// and the tool map behind shader_for_tool names the rest. Renaming a row means renaming it there
// as well.
std::span<const PassBody> tool_bodies() {
  namespace e = quenlory::embedded;
  // Built on the first call, from the views as they stand at that moment. The size must follow the
  // rows: one row too many does not compile, while one too few compiles and leaves a
  // value-initialized entry at the end, so raise the number with each row added.
  static const std::array<PassBody, 23> t = {{
      {"t_color", "t_color.glsl", e::shader_t_color},
      {"t_hsl", "t_hsl.glsl", e::shader_t_hsl},
      {"t_grade", "t_grade.glsl", e::shader_t_grade},
      {"t_harmony", "t_harmony.glsl", e::shader_t_harmony},
      {"t_bw", "t_bw.glsl", e::shader_t_bw},
      {"t_toning", "t_toning.glsl", e::shader_t_toning},
      {"t_foliage", "t_foliage.glsl", e::shader_t_foliage},
      {"t_structure", "t_structure.glsl", e::shader_t_structure},
      {"t_sharpen", "t_sharpen.glsl", e::shader_t_sharpen},
      {"t_enhance", "t_enhance.glsl", e::shader_t_enhance},
      {"t_dodgeburn", "t_dodgeburn.glsl", e::shader_t_dodgeburn},
      {"t_dramatic", "t_dramatic.glsl", e::shader_t_dramatic},
      {"t_vignette", "t_vignette.glsl", e::shader_t_vignette},
      {"t_grain", "t_grain.glsl", e::shader_t_grain},
      {"t_matte", "t_matte.glsl", e::shader_t_matte},
      {"t_lut", "t_lut.glsl", e::shader_t_lut},
      {"t_highkey", "t_highkey.glsl", e::shader_t_highkey},
      {"t_depthlight", "t_depthlight.glsl", e::shader_t_depthlight},
      {"t_erase", "t_erase.glsl", e::shader_t_erase},
      {"t_overlay", "t_overlay.glsl", e::shader_t_overlay},
      {"t_ai_result", "t_ai_result.glsl", e::shader_t_ai_result},
      {"place_layer", "place_layer.glsl", e::shader_place_layer},
      {"blend_layer", "blend_layer.glsl", e::shader_blend_layer},
  }};
  // The span points into the static array, so callers may hold it after the call without copying
  // the table.
  return t;
}

}  // namespace quenlory::shaders
