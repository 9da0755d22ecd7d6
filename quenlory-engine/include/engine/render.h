// What a render reads besides the picture and the recipe, and the caller's
// per-render choices.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/recipe.h"
#include "engine/gpu_tex.h"
#include "engine/pass_uniforms.h"

namespace quenlory {

// A LUT strip texture with its lattice size.
struct LutTex {
  GpuTex tex;
  uint32_t size = 0;
};

// Every lookup that misses leaves the feature that needs it out.
struct RenderInputs {
  std::vector<std::vector<std::array<float, 2>>> faces;  // landmark sets, normalised
  std::map<Aux, GpuTex> maps;                            // AI maps by kind
  std::map<std::string, GpuTex> skies;
  std::map<std::string, GpuTex> pictures;  // image layers, overlays, objects, references
  std::map<std::string, LutTex> luts;      // .cube LUTs
  std::map<std::string, LutTex> dcp_luts;  // DCP profiles baked to lattices
  std::map<std::string, GpuTex> gains;     // gain and patch pictures
  // Erase patch rectangles as fractions of the full picture (x, y, w, h).
  std::map<std::string, std::array<float, 4>> patch_rects;
  std::optional<float> as_shot_kelvin;
};

struct RenderOptions {
  std::optional<Geometry> geometry;  // replaces the recipe's for this render
  std::optional<Mask> mask;          // shown by the overlay (absent: the first with nodes)
  std::optional<float> split;        // uv.x left of it shows the picture before its edits
  std::optional<std::array<float, 3>> overlay_color;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t full_long_edge = 0;  // long edge of the full-size picture; 0: the source is full size
  bool clip_warning = false;
  bool original = false;  // geometry and look only
  bool mask_overlay = false;
  uint8_t overlay_style = 0;
  uint8_t space = 0;  // output colour space code
};

namespace render {

// Output size under the device limit: at least 1 x 1, shrunk to fit.
std::pair<uint32_t, uint32_t> output_size(uint32_t width, uint32_t height, uint32_t limit);
// How many output pixels one full-resolution pixel spans, at most 1.
float resolution_scale(const Geometry& g, uint32_t source_width, uint32_t source_height,
                       uint32_t out_width, uint32_t out_height, uint32_t full_long_edge);
// The index of the layer before which the profile look is applied, if any.
std::optional<size_t> look_layer(const Recipe& recipe, const RenderInputs& inputs,
                                 bool scene_referred, bool original);
// The mask the overlay shows, if any.
const Mask* overlay_mask(const Recipe& recipe, const RenderOptions& options);
// The lattice size of the recipe's DCP profile among the inputs, 0 when none.
const LutTex* dcp_lut(const Recipe& recipe, const RenderInputs& inputs);
// The switches of "fetch_geo" for its uniforms: GEO_IDENTITY when the
// geometry maps every uv onto itself.
std::vector<std::string_view> fetch_switches(const PassUniforms& u);
// The same for a source of sw x sh framed into w x h: FRAME_TEXELS too when
// there is no geometry and the sizes are equal, so that the pass copies.
std::vector<std::string_view> fetch_switches(const PassUniforms& u, uint32_t sw, uint32_t sh,
                                             uint32_t w, uint32_t h);

}  // namespace render

}  // namespace quenlory
