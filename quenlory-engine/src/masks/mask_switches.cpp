// Which kind of shape a "mask_shape" pass draws, as its switch.
#include "engine/mask_switches.h"

#include <array>
#include <cmath>

namespace quenlory::masks {

std::string_view shape_switch(const PassUniforms& u) {
  static constexpr std::array<std::string_view, 6> kKinds = {
      "SHAPE_LINEAR", "SHAPE_RADIAL", "SHAPE_LUMA", "SHAPE_COLOUR", "SHAPE_DEPTH", "SHAPE_MAP"};
  const float kind = std::round(u.p1[0]);
  return kind >= 0 && kind < float(kKinds.size()) ? kKinds[size_t(kind)] : std::string_view{};
}

}  // namespace quenlory::masks
