// The depth map snapped to the picture's edges for the fog and relight
// passes: the guided map filter on the picture, or its coefficients for the
// pass to finish and apply.
#pragma once

#include "engine/edit_context.h"
#include "engine/engine.h"

namespace quenlory::chains {

// What a pass reads for the depth: `flag` 0 none (the top of the frame is
// far), 1 the snapped map in `tex`, 2 the guided filter's coefficients
// blurred across in `tex`, rows 2y and 2y + 1 one above the other in texel
// y, for the pass to blur down at `sigma` (whole texels, the reach
// ceil(2.4 sigma)) and apply to the picture's encoded luma l as sat(a l + b).
struct DepthGuide {
  const GpuTex* tex = nullptr;
  float flag = 0;
  float sigma = 0;
  // For flag 2, that reach as the pass compiles it in (FOLLOW_RF).
  int reach = 0;
};
// The guide of the render inputs' depth map for the edit's source, kept
// until the edit is done: Engine::guided_map, its last blur and rebuild
// left to the pass on the full-size road of whole texels.
DepthGuide depth_guide(EditContext& c);

}  // namespace quenlory::chains
