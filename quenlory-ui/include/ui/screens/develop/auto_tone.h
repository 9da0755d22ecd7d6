// "Auto": statistics of a small unedited render of the active photo, the
// light, colour and balance values made from them and their writing into
// the recipe's edits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "contract/json.h"
#include "contract/recipe.h"

namespace quenlory {
class Engine;
struct GpuTex;
struct RenderInputs;
}  // namespace quenlory

namespace quenlory::auto_tone {

// The active photo rendered with the default recipe, 256 pixels on the long side.
struct Base {
  bool valid = false;
  std::optional<int64_t> photo;
  std::vector<uint8_t> pixels;  // 8-bit RGBA, display-encoded
  uint32_t width = 0;
  uint32_t height = 0;
  bool scene = false;
};

struct Facts {
  double p0_5 = 0, p5 = 0, p25 = 0, p50 = 0, p75 = 0, p95 = 0, p99_5 = 0;
  double clipped = 0;
  double dark = 0;
  double chroma = 0;
  bool scene_referred = false;
};

// (tool id, parameter values) in the order they are written.
using Values = std::vector<std::pair<std::string, double>>;
using Group = std::pair<std::string, Values>;

// Output size of the base for a picture: at most 256 on the long side, at least 16.
std::pair<uint32_t, uint32_t> base_size(uint32_t width, uint32_t height);
// Renders the base when a picture is loaded and the base is not the active photo's.
void refresh_base(Base& base, Engine& engine, const GpuTex& picture, bool scene,
                  const RenderInputs& inputs, bool loaded, std::optional<int64_t> active);

std::optional<Facts> facts(std::span<const uint8_t> rgba, bool scene_referred);
// `light` and `color` values.
std::pair<Values, Values> auto_values(const Facts& f);
// `balance` values from the colour cast (temperature, tint).
Values balance_values(std::optional<std::pair<double, double>> cast);
// The edits as one JSON array, in order.
JsonValue collect_params(const std::vector<Edit>& edits);
// Writes each group into the first unmasked edit of its tool, or appends
// one when a value is not zero; true when the edits changed.
bool auto_tone(std::vector<Edit>& edits, const std::vector<Group>& groups);

}  // namespace quenlory::auto_tone
