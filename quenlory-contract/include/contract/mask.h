// Masks of edits and layers: the parts with their shapes, and the brush
// strokes that brush shapes and stroke parameters hold.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "contract/tools_aux.h"

namespace quenlory {

// How a part combines with the parts before it.
enum class MaskOp : std::uint8_t { Add, Subtract, Intersect };

std::string_view mask_op_to_str(MaskOp op);
std::optional<MaskOp> mask_op_from_str(std::string_view text);

struct Stroke {
  // x and y first, in picture fractions; further numbers are kept.
  std::vector<std::vector<float>> points;
  float size = 0;      // diameter as a fraction of the longer side
  float softness = 0;  // 0..1
  float flow = 0;      // 0..1
  // Absent and false both add mask; only true takes mask away.
  std::optional<bool> erase;

  bool operator==(const Stroke&) const = default;
};

struct ObjectPoint {
  float x = 0;
  float y = 0;
  std::uint8_t label = 1;  // 1 on the object, 0 takes an area away

  bool operator==(const ObjectPoint&) const = default;
};

struct MaskShape {
  struct Brush {
    std::vector<Stroke> strokes;
    bool operator==(const Brush&) const = default;
  };
  struct Linear {
    std::array<float, 2> from{};  // full strength here
    std::array<float, 2> to{};    // faded to 0 here
    bool operator==(const Linear&) const = default;
  };
  struct Radial {
    std::array<float, 2> center{};
    std::array<float, 2> radius{};
    float angle = 0;    // degrees
    float feather = 0;  // percent of the radius
    bool operator==(const Radial&) const = default;
  };
  struct Color {
    std::array<float, 3> color{};  // linear Rec.2020
    float range = 0;
    float softness = 0;
    bool operator==(const Color&) const = default;
  };
  struct Luma {
    float low = 0;
    float high = 0;
    float softness = 0;
    bool operator==(const Luma&) const = default;
  };
  struct Depth {
    float near = 0;
    float far = 0;
    float softness = 0;
    bool operator==(const Depth&) const = default;
  };
  struct Ai {
    Aux target = Aux::Subject;
    bool operator==(const Ai&) const = default;
  };
  struct Object {
    std::vector<ObjectPoint> points;
    std::string asset;  // the computed mask picture; empty until computed
    bool operator==(const Object&) const = default;
  };

  std::variant<Brush, Linear, Radial, Color, Luma, Depth, Ai, Object> v;

  // "brush", "linear", ... as stored.
  std::string_view tag() const;
  bool operator==(const MaskShape&) const = default;
};

// The eight shape tags in variant order.
inline constexpr std::array<std::string_view, 8> kMaskShapeTags = {
    "brush", "linear", "radial", "color", "luma", "depth", "ai", "object"};

struct MaskNode {
  std::string id;
  std::string name;
  MaskOp op = MaskOp::Add;
  bool invert = false;
  bool enabled = true;
  float opacity = 100;
  MaskShape shape;

  bool operator==(const MaskNode&) const = default;
};

struct Mask {
  std::vector<MaskNode> nodes;
  bool invert = false;
  float feather = 0;
  float shift = 0;
  float density = 100;

  bool operator==(const Mask&) const = default;
};

}  // namespace quenlory
