// The map dispatcher and the subject matte: every AI map kind through one
// operation, and the subject model run on its GPU-ready copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "ai/runtime.h"

namespace quenlory::ai::models {

// Where rewritten model copies go: $XDG_CACHE_HOME or ~/.cache joined with
// "Quenlory Vesmire Solvane/models", else the private runtime folder's
// "quenlory-models"; none when there is no private place.
std::optional<std::filesystem::path> rewrite_cache_dir();

// The subject model's first output as a matte: its last two dimensions are
// the height and width, each score through a sigmoid.
AiResult<GrayMap> to_matte(std::span<const int64_t> shape, std::span<const float> values);

}  // namespace quenlory::ai::models
