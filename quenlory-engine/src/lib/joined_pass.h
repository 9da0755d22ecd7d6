// Runs of the single-pass tools that read only their own pixel drawn in one
// pass: each tool's body in turn on the colour the one before it left,
// rounded to half floats between them as its own target would keep it.
#pragma once

#include <span>

#include "contract/recipe.h"
#include "engine/engine.h"

namespace quenlory {

// The edits applied in order, as Engine::run_edit applies them one by one.
GpuTex run_edits(Engine& e, gpu::CommandEncoder& encoder, GpuTex source,
                 std::span<const Edit> edits, const RenderInputs& inputs);

}  // namespace quenlory
