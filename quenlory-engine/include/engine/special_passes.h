// The multi-pass chains of the body, creative, blur, match, clone, portrait,
// face and skin tools, asked first for every edit.
#pragma once

#include <optional>

#include "engine/engine.h"

namespace quenlory {

struct ClosingPass;

// The edit's result when one of these chains renders it, else nothing. When
// `closing` is given, the chain's last pass may draw the render's output
// pass too (lib/joined_pass.h): the result is then in closing->drawn.
std::optional<GpuTex> run_special_passes(Engine& engine, gpu::CommandEncoder& encoder,
                                         const GpuTex& source, const Edit& edit,
                                         const RenderInputs& inputs,
                                         ClosingPass* closing = nullptr);

}  // namespace quenlory
