// The bright parts' wide blur, its mode a constant of the shrink's shader.
#include "special/bright_blur.h"

#include <algorithm>
#include <string_view>

#include "engine/chain_helpers.h"
#include "engine/shaders.h"

namespace quenlory::special {

GpuTex bright_blur(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source, int mode, float value,
                   float radius) {
  static constexpr std::string_view kModes[] = {"BRIGHT_DOWN_MODE 0", "BRIGHT_DOWN_MODE 1",
                                                "BRIGHT_DOWN_MODE 2", "BRIGHT_DOWN_MODE 3"};
  mode = std::clamp(mode, 0, 3);
  BlurStep step{"c_bright", "c_bright_down", shaders::body("c_bright"), kModes[mode]};
  step.u.p0 = {float(mode), value, 0, 0};
  return step_wide_blur(e, enc, source, step, radius);
}

}  // namespace quenlory::special
