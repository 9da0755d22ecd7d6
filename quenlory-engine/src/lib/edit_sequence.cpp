// One edit of a render. No tool passes are built yet, so every edit gives
// the working picture back unchanged.
#include "engine/engine.h"

namespace quenlory {

GpuTex Engine::run_edit(gpu::CommandEncoder&, GpuTex source, const Edit&, const RenderInputs&) {
  return source;
}

}  // namespace quenlory
