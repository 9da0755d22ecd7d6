// Best-quality AI results recomputed for one export.
#include "export/ai_run.h"

#include <unistd.h>

#include <chrono>

#include "contract/json.h"
#include "contract/utf8.h"
#include "platform/private_dir.h"

namespace quenlory::ai_run {

namespace fs = std::filesystem;

// Picks the enabled aidenoise and aisharpen edits that ask for `best` and already hold a `result`,
// and runs each again on the export's decoded picture. with_best_results drives this:
// best_at_export gives the indexes, reserve_best_file a name for each, and the edit's `result` in
// a copy of the recipe is pointed at the new file. The paths are returned beside that copy, and
// the caller must remove them after its render; on failure they are removed here.
std::vector<size_t> best_at_export(const std::vector<Edit>& edits) {
  std::vector<size_t> out;
  for (size_t i = 0; i < edits.size(); ++i) {
    const Edit& e = edits[i];
    if ((e.tool != "aidenoise" && e.tool != "aisharpen") || !e.enabled) continue;
    const JsonValue* best = e.params.find("best");
    const JsonValue* result = e.params.find("result");
    if (!best || best->as_bool() != std::optional<bool>(true)) continue;
    if (!result || !result->as_string() || result->as_string()->empty()) continue;
    out.push_back(i);
  }
  return out;
}

void remove_files(const std::vector<fs::path>& files) {
  for (const fs::path& f : files) {
    // The error code keeps remove from throwing, so one file that cannot be removed does not stop
    // the rest.
    std::error_code ec;
    fs::remove(f, ec);
  }
}

// Creating the file claims the name; the descriptor is closed at once because the later run takes
// a path. A taken name moves on by one: 500, then 501, up to 1000 tries.
Result<fs::path, std::string> reserve_best_file(const fs::path& dir, const std::string& tool,
                                                uint64_t nanoseconds) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const fs::path path =
        dir / ("quenlory-best-" + tool + "-" + std::to_string(nanoseconds + attempt) + ".png");
    auto fd = platform::create_exclusive(path);
    if (fd) {
      ::close(fd.value());
      return path;
    }
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as a taken name. When
    // nothing is there, the folder itself is at fault and another name would not help.
    if (!fs::exists(fs::symlink_status(path, ec))) return err(std::move(fd.error()));
  }
  return err(std::string("could not find a free name for the best-quality result"));
}

namespace {

uint64_t nanoseconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return ns > 0 ? uint64_t(ns) : 0;
}

}  // namespace

Result<BestResults, std::string> with_best_results(const Recipe& recipe, const LinearImage& picture,
                                                   const ai::AiRuntime& runtime) {
  BestResults out{recipe, {}};
  const std::vector<size_t> chosen = best_at_export(out.recipe.edits);
  if (chosen.empty()) return out;
  auto dir = platform::private_dir();
  if (!dir) return err(std::move(dir.error()));
  for (size_t index : chosen) {
    Edit& edit = out.recipe.edits[index];
    auto path = reserve_best_file(dir.value(), edit.tool, nanoseconds_now());
    if (!path) {
      remove_files(out.files);
      return err(std::move(path.error()));
    }
    // Listed before the run, so that a failed run also removes its own reserved file.
    out.files.push_back(path.value());
    auto run = runtime.run_result_at(edit.tool, edit.params, picture, path.value(), true);
    if (!run) {
      remove_files(out.files);
      return err(run.error().fmt());
    }
    edit.params.set("result", JsonValue(lossy_utf8(path.value().string())));
  }
  return out;
}

}  // namespace quenlory::ai_run
