// The multi-pass chains of the body, creative, blur, match, clone, portrait,
// face and skin tools, asked first for every edit.
#pragma once

#include <optional>

#include "engine/engine.h"

namespace quenlory {

// The edit's result when one of these chains renders it, else nothing.
std::optional<GpuTex> run_special_passes(Engine& engine, gpu::CommandEncoder& encoder,
                                         const GpuTex& source, const Edit& edit,
                                         const RenderInputs& inputs);

}  // namespace quenlory
