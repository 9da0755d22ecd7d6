// The special chains' dispatcher. None of their chains is built yet, so it
// renders nothing and the sequencer skips those edits.
#include "engine/special_passes.h"

#include "engine/tool_roads.h"

namespace quenlory {

std::optional<GpuTex> run_special_passes(Engine&, gpu::CommandEncoder&, const GpuTex&,
                                         const Edit& edit, const RenderInputs&) {
  if (roads::road_for(edit.tool).kind == roads::Kind::Special) roads::warn_unbuilt(edit.tool);
  return std::nullopt;
}

}  // namespace quenlory
