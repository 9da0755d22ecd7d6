// The "Tasks" window: each background job with its progress bar, a Cancel
// pill while it runs, its failures grouped by text, and "Clear finished".
#pragma once

#include <vector>

#include "export/export_job.h"
#include "ui/kit/palette.h"

namespace quenlory::tasks_ui {

// Draws the window while `open` (its close button clears it) and runs the
// buttons' actions. True while a job runs: the caller repaints in 150 ms.
bool show_tasks_window(std::vector<export_queue::ExportJob>& jobs, bool& open, const Palette& p);

// What the buttons do.
void cancel_job(export_queue::ExportJob& job);
void clear_finished(std::vector<export_queue::ExportJob>& jobs);
bool any_running(const std::vector<export_queue::ExportJob>& jobs);

}  // namespace quenlory::tasks_ui
