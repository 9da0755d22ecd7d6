// Best-quality AI results for one export: the edits whose stored result is
// recomputed at full size, and the recomputation into files of the export's
// own, which the caller renders with and removes afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ai/runtime.h"
#include "codecs/linear_image.h"
#include "contract/recipe.h"
#include "contract/result.h"

namespace quenlory::ai_run {

// Indices, in recipe order, of enabled "aidenoise" and "aisharpen" edits
// with "best" true and a non-empty "result".
std::vector<size_t> best_at_export(const std::vector<Edit>& edits);

struct BestResults {
  Recipe recipe;                             // "result" of recomputed edits -> the new files
  std::vector<std::filesystem::path> files;  // written by this call
};

// Recomputes every edit of best_at_export on the full-size picture into
// "quenlory-best-{tool}-{ns}.png" in the private per-user folder. On a
// failure the files already written are removed and the error's text is
// returned.
Result<BestResults, std::string> with_best_results(const Recipe& recipe, const LinearImage& picture,
                                                   const ai::AiRuntime& runtime);

// Removes the files, ignoring failures.
void remove_files(const std::vector<std::filesystem::path>& files);

// A free name of the pattern in `dir`, created empty and exclusively; on a
// clash the next nanosecond is tried.
Result<std::filesystem::path, std::string> reserve_best_file(const std::filesystem::path& dir,
                                                             const std::string& tool,
                                                             uint64_t nanoseconds);

}  // namespace quenlory::ai_run
