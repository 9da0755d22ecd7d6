// Where the window's AI result pictures are written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quenlory::ai_run {

// "ai-results" beside the catalog file; "quenlory-ai-results" in the
// temporary folder when the catalog path has no folder.
std::filesystem::path results_folder(const std::filesystem::path& catalog);
// "{photo id}-{tool}-{milliseconds}.png".
std::string result_name(int64_t photo_id, std::string_view tool, int64_t ms);

}  // namespace quenlory::ai_run
