// Choices of several paths through the system's dialogs, or the seam.
#include "ui/kit/file_dialog.h"

#include <mutex>

#include "ui/kit/file_dialogs.h"

namespace quenlory::file_dialog {
namespace {

// Answers requests for paths through a replaceable function when one is set, and through zenity
// otherwise. The mutex guards the stored function, and setting an empty one brings zenity back.
std::mutex seam_mutex;
std::function<Answer(const Ask&)>& seam_fn() {
  static std::function<Answer(const Ask&)> fn;
  return fn;
}

}  // namespace

void set_seam(std::function<Answer(const Ask&)> seam) {
  std::lock_guard lock(seam_mutex);
  seam_fn() = std::move(seam);
}

bool available() {
  {
    std::lock_guard lock(seam_mutex);
    if (seam_fn()) return true;
  }
  return file_dialogs::zenity_available();
}

Answer choose(const Ask& ask) {
  std::function<Answer(const Ask&)> fn;
  {
    std::lock_guard lock(seam_mutex);
    // Copied under the lock but called after it is released, so a slow function doesn't hold up
    // other threads and may itself call set_seam.
    fn = seam_fn();
  }
  if (fn) return fn(ask);
  FileDialogRequest request;
  request.kind = ask.folders ? FileDialogRequest::Kind::Folder : FileDialogRequest::Kind::Open;
  request.title = ask.title;
  request.multiple = ask.multiple;
  return file_dialogs::run_zenity_paths(request);
}

}  // namespace quenlory::file_dialog
