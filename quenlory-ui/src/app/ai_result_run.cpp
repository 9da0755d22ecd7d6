// AI result tools: a run starts on the active photo's picture and its worker
// computes the result file off the UI thread.
#include <filesystem>
#include <thread>

#include "codecs/decode.h"
#include "export/export_one_assets.h"
#include "ui/app/ai_result_files.h"
#include "ui/app/app.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;

// Tools that gain from the file at full size; restore works on the picture
// in memory.
bool reads_source(const std::string& tool) {
  return tool == "erase" || tool == "aidenoise" || tool == "aisharpen";
}

struct RunInput {
  WorkerSender tx;
  fs::path models_dir;
  std::string tool;
  fs::path out;
  std::optional<fs::path> source;
  SharedImage picture;
  ParamMap params;
  int64_t photo_id = 0;
};

void run_worker(RunInput in) {
  ai::ensure_runtime();
  const ai::AiRuntime runtime = ai::AiRuntime::make(in.models_dir);
  std::optional<LinearImage> full;
  if (in.source) {
    // A file that cannot be decoded at full size leaves the picture in memory.
    if (auto decoded = decode_photo(*in.source)) full.emplace(std::move(decoded).value());
  }
  const LinearImage& picture = full ? *full : *in.picture;
  auto run = runtime.run_result_at(in.tool, in.params, picture, in.out, false);
  AiResultMsg reply;
  reply.failed = !run;
  reply.text = run ? in.out.string() : run.error().fmt();
  reply.tool = std::move(in.tool);
  reply.photo_id = in.photo_id;
  in.tx.send(std::move(reply));
}

}  // namespace

namespace ai_run {

std::string result_name(int64_t photo_id, std::string_view tool, int64_t ms) {
  return std::to_string(photo_id) + "-" + std::string(tool) + "-" + std::to_string(ms) + ".png";
}

}  // namespace ai_run

void QuenloryApp::run_ai_result(const std::string& tool, ParamMap params) {
  // Right after opening another photo the previous picture is still held.
  if (!active_photo || !active_image || !active_image->second ||
      active_image->first != *active_photo) {
    status = "Open a photo first.";
    return;
  }
  const int64_t id = active_image->first;
  auto folder = export_queue::results_folder(catalog ? catalog->path : fs::path());
  if (!folder) {
    status = "AI results folder unavailable: " + folder.error();
    return;
  }
  const fs::path out = *folder / ai_run::result_name(id, tool, wall_clock_ms());
  std::optional<fs::path> source;
  if (reads_source(tool))
    if (const Photo* record = active_record()) source = record->path;
  ai_running.insert(tool);
  busy_note = "Running the AI model on this photo\xE2\x80\xA6";
  std::thread(run_worker, RunInput{worker_tx, ai.models_dir, tool, out, std::move(source),
                                   active_image->second, std::move(params), id})
      .detach();
}

}  // namespace quenlory
