// The one road from a catalog photo and its recipe to an exported file:
// full-size decode, AI maps, render on the caller's engine, read-back, writer.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "ai/runtime.h"
#include "contract/api.h"
#include "contract/recipe.h"
#include "contract/result.h"
#include "engine/engine.h"
#include "export/export_one_source.h"

namespace quenlory::export_queue {

// Writes `output` (a name the caller chose) or returns the text the user sees;
// a failure leaves no file. Videos go to video_ui::export_video.
Result<void, std::string> export_one(Engine& engine, const std::filesystem::path& source,
                                     const Recipe& recipe, const std::filesystem::path& output,
                                     const ExportOptions& options, const ai::AiRuntime& ai,
                                     const BuiltinAssets& assets, bool hevc,
                                     const std::atomic<bool>& cancel);

// The decode export_one would start for this source and recipe, started now;
// null when it would not decode (a missing file, a video).
std::unique_ptr<SourceDecode> start_source(const std::filesystem::path& source,
                                           const Recipe& recipe);
// export_one with the decode from start_source of the same source and recipe.
Result<void, std::string> export_one(Engine& engine, const std::filesystem::path& source,
                                     const Recipe& recipe, const std::filesystem::path& output,
                                     const ExportOptions& options, const ai::AiRuntime& ai,
                                     const BuiltinAssets& assets, bool hevc,
                                     const std::atomic<bool>& cancel,
                                     std::unique_ptr<SourceDecode> started);

// The render size of an uploaded picture: quarter turns swap the sides, the
// crop scales them, each rounded and at least 1.
std::pair<uint32_t, uint32_t> output_size(uint32_t width, uint32_t height,
                                          const Geometry& geometry);

// The bytes of the two picture-sized Rgba16Float textures the render of a
// width x height upload starts with, the source and the working picture,
// each with some room for what is allocated beside it.
std::array<size_t, 2> render_texture_bytes(uint32_t width, uint32_t height, const Recipe& recipe,
                                           uint32_t limit);

// "Distance", "Subject", ... in the order of Aux.
std::string_view aux_display_name(Aux kind);

// The Aux maps and face landmarks of a picture into the render inputs.
void put_ai_map(Engine& engine, RenderInputs& inputs, Aux kind, const ai::GrayMap& map, bool rgba);
void put_faces(RenderInputs& inputs, const std::vector<ai::Mesh>& meshes);

// The AI maps (grey or RGBA textures), face landmarks, as-shot temperature
// and named assets the recipe needs on this picture; a map or landmarks that
// cannot be made are logged as warnings and left out.
RenderInputs recipe_inputs(Engine& engine, const ai::AiRuntime& ai, const LinearImage& picture,
                           const Recipe& recipe, const BuiltinAssets& assets, bool rgba_maps);

}  // namespace quenlory::export_queue
