// The curves lookup on the GPU.
#include "engine/curves.h"
#include "engine/engine.h"

namespace quenlory {

std::pair<GpuTex, bool> Engine::upload_curves_lut(const ParamMap& params) {
  curves::CurvesLut lut = curves::build_curves_lut(params);
  return {upload_rgba16f(device, queue, curves::kLutSize, 1, lut.rgba), lut.luma_in_use};
}

}  // namespace quenlory
