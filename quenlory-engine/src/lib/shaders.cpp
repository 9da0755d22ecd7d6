// The table of compiled-in shader files.
#include "engine/shaders.h"

#include <array>
#include <vector>

#include "engine/tool_shaders.h"

namespace quenlory::embedded {
extern const std::string_view shader_prelude;
extern const std::string_view shader_copy;
extern const std::string_view shader_gauss;
extern const std::string_view shader_sm_prep;
extern const std::string_view shader_sm_coef;
extern const std::string_view shader_sm_apply;
extern const std::string_view shader_fetch_geo;
extern const std::string_view shader_output;
extern const std::string_view shader_mask_overlay;
}  // namespace quenlory::embedded

namespace quenlory::shaders {

namespace {
namespace e = quenlory::embedded;
const std::array<PassBody, 9>& table() {
  static const std::array<PassBody, 9> t = {{
      {"copy", "copy.glsl", e::shader_copy},
      {"gauss", "gauss.glsl", e::shader_gauss},
      {"sm_prep", "sm_prep.glsl", e::shader_sm_prep},
      {"sm_coef", "sm_coef.glsl", e::shader_sm_coef},
      {"sm_apply", "sm_apply.glsl", e::shader_sm_apply},
      {"fetch_geo", "fetch_geo.glsl", e::shader_fetch_geo},
      {"output", "output.glsl", e::shader_output},
      {"raw_look", "output.glsl", e::shader_output},
      {"mask_overlay", "mask_overlay.glsl", e::shader_mask_overlay},
  }};
  return t;
}
}  // namespace

std::string_view prelude() { return e::shader_prelude; }

std::span<const PassBody> all() {
  static const std::vector<PassBody> every = [] {
    std::vector<PassBody> v(table().begin(), table().end());
    v.insert(v.end(), tool_bodies().begin(), tool_bodies().end());
    return v;
  }();
  return every;
}

std::string_view body(std::string_view pass) {
  for (const PassBody& b : all())
    if (b.pass == pass) return b.text;
  return {};
}

}  // namespace quenlory::shaders
