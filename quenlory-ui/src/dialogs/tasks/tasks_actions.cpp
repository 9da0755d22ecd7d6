// The Tasks window's actions on the job list.
#include <algorithm>

#include "ui/dialogs/tasks/tasks_window.h"

namespace quenlory::tasks_ui {

// Cancelling only raises the job's shared flag, so the job stays in the list until done() turns
// true and a clearing pass erases it; running means not yet done.
void cancel_job(export_queue::ExportJob& job) { job.shared->cancel = true; }

void clear_finished(std::vector<export_queue::ExportJob>& jobs) {
  std::erase_if(jobs, [](const export_queue::ExportJob& j) { return j.done(); });
}

bool any_running(const std::vector<export_queue::ExportJob>& jobs) {
  return std::any_of(jobs.begin(), jobs.end(),
                     [](const export_queue::ExportJob& j) { return !j.done(); });
}

}  // namespace quenlory::tasks_ui
