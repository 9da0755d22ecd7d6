// The uniform block every pass receives: nine vec4 in std140 order.
#pragma once

#include <array>
#include <cstddef>

namespace quenlory {

using Vec4 = std::array<float, 4>;

struct PassUniforms {
  Vec4 size{};  // conventionally (width, height, 1/width, 1/height) of the target
  Vec4 p0{};
  Vec4 p1{};
  Vec4 p2{};
  Vec4 p3{};
  Vec4 p4{};
  Vec4 p5{};
  Vec4 p6{};
  Vec4 flags{};
};

static_assert(sizeof(PassUniforms) == 144, "nine tightly packed vec4");

// Size slot for a target of w x h.
inline Vec4 size_of(float w, float h) { return {w, h, 1.0f / w, 1.0f / h}; }

}  // namespace quenlory
