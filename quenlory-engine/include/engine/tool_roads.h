// Which road an edit takes through the sequencer: a special chain, a chain of
// its own, or one tool pass after its preparation.
#pragma once

#include <optional>
#include <string_view>

#include "engine/edit_context.h"

namespace quenlory::roads {

// A chain of its own: the result, or nothing to pass the edit through (the
// output target is then given back by the chain).
using Chain = std::optional<GpuTex> (*)(EditContext& ctx, GpuTex out);
// The preparation of a single pass: binds ctx.aux and adjusts ctx.u.
using Prepare = void (*)(EditContext& ctx);

enum class Kind { Single, Chain, Special };

struct Road {
  Kind kind = Kind::Single;
  Chain chain = nullptr;      // Chain: null while its passes are not built
  Prepare prepare = nullptr;  // Single: null when nothing is prepared
};

Road road_for(std::string_view tool);

// Logs once per process that an edit of this tool is skipped because its
// passes are not built.
void warn_unbuilt(std::string_view tool);
// Forgets which tools were warned about, so that a test sees the warnings again.
void forget_warnings();

}  // namespace quenlory::roads
