// Masks that mix an edit in one pass, and the reach of a lone radial shape:
// outside its ellipse the shape is exactly 0 and the mix keeps the input.
#include "engine/mask_reach.h"

#include <algorithm>
#include <cmath>

namespace quenlory::masks {

bool analytic(const MaskShape& shape, PassUniforms& u) {
  constexpr float kDeg = 0.017453292f;
  if (const auto* s = std::get_if<MaskShape::Linear>(&shape.v)) {
    u.p0 = {s->from[0], s->from[1], s->to[0], s->to[1]};
    return true;
  }
  if (const auto* s = std::get_if<MaskShape::Radial>(&shape.v)) {
    u.p0 = {s->center[0], s->center[1], std::max(s->radius[0], 0.01f),
            std::max(s->radius[1], 0.01f)};
    u.p1 = {1, s->angle * kDeg, std::clamp(s->feather / 100, 0.01f, 1.0f), 0};
    // The turn back by the angle, worked out once rather than per pixel.
    u.p2 = {std::cos(-u.p1[1]), std::sin(-u.p1[1]), 0, 0};
    return true;
  }
  return false;
}

std::optional<PassUniforms> lone_shape(const Edit& edit) {
  const MaskNode* node = edit.mask ? lone_node(*edit.mask) : nullptr;
  PassUniforms u;
  if (!node || !analytic(node->shape, u)) return std::nullopt;
  return u;
}

bool first_as_is(const MaskNode& node) {
  return node.op == MaskOp::Add && !node.invert && std::clamp(node.opacity / 100, 0.0f, 1.0f) == 1;
}

bool finished(const Mask& mask) {
  return mask.invert || std::fabs(mask.density - 100) > 0.1f || std::fabs(mask.shift) > 0.1f;
}

const MaskNode* lone_node(const Mask& mask) {
  const auto on = [](const MaskNode& n) { return n.enabled; };
  const auto node = std::find_if(mask.nodes.begin(), mask.nodes.end(), on);
  if (node == mask.nodes.end() || std::count_if(node, mask.nodes.end(), on) != 1 ||
      !first_as_is(*node) || mask.feather > 0.5f || finished(mask))
    return nullptr;
  return &*node;
}

std::optional<gpu::PixelRect> radial_reach(const Edit& edit, uint32_t w, uint32_t h) {
  if (!edit.mask) return std::nullopt;
  const MaskNode* node = lone_node(*edit.mask);
  const auto* s = node ? std::get_if<MaskShape::Radial>(&node->shape.v) : nullptr;
  if (!s) return std::nullopt;
  // The bounding box of the rotated ellipse, in uv, as the shape pass draws it.
  const double a = double(s->angle) * 0.017453292, c = std::cos(a), n = std::sin(a);
  const double rx = std::max(s->radius[0], 0.01f), ry = std::max(s->radius[1], 0.01f);
  const double hx = std::hypot(rx * c, ry * n), hy = std::hypot(rx * n, ry * c);
  // Two texels of margin for the shader's rounding.
  const auto span = [](double centre, double half, uint32_t side) -> std::pair<uint32_t, uint32_t> {
    const double lo = std::floor((centre - half) * side) - 2,
                 hi = std::ceil((centre + half) * side) + 2;
    if (!std::isfinite(lo) || !std::isfinite(hi)) return {0, side};
    return {uint32_t(std::clamp(lo, 0.0, double(side))),
            uint32_t(std::clamp(hi, 0.0, double(side)))};
  };
  const auto [x0, x1] = span(s->center[0], hx, w);
  const auto [y0, y1] = span(s->center[1], hy, h);
  // Nothing to draw: one texel keeps the pass well formed.
  if (x1 <= x0 || y1 <= y0) return gpu::PixelRect{0, 0, 1, 1};
  const gpu::PixelRect area{x0, y0, x1 - x0, y1 - y0};
  if (double(area.width) * area.height > 0.9 * double(w) * h) return std::nullopt;
  return area;
}

}  // namespace quenlory::masks
