// Exporting a video photo: every frame decoded through ffmpeg, rendered with
// the recipe and piped into an ffmpeg encoder writing MP4.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "ai/runtime.h"
#include "contract/api.h"
#include "contract/recipe.h"
#include "contract/result.h"
#include "engine/engine.h"

namespace quenlory::video_ui {

// The same arguments as export_queue::export_one. A cancel after the first
// frame keeps what was encoded; any failure leaves no file.
Result<void, std::string> export_video(Engine& engine, const std::filesystem::path& source,
                                       const Recipe& recipe, const std::filesystem::path& output,
                                       const ExportOptions& options, const ai::AiRuntime& ai,
                                       const BuiltinAssets& assets, bool hevc,
                                       const std::atomic<bool>& cancel);

// The decode size: the long edge at most the limit (3840, or max_edge when
// smaller), each side even and at least 2.
std::pair<uint32_t, uint32_t> frame_size(uint32_t width, uint32_t height,
                                         std::optional<uint32_t> max_edge);

}  // namespace quenlory::video_ui
