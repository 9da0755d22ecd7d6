// Drawing the Tasks window, anchored below the top bar at the right edge.
#include <algorithm>

#include <imgui.h>

#include "export/job_texts.h"
#include "ui/dialogs/tasks/tasks_window.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace quenlory::tasks_ui {

namespace {

// Draws the job list from the last index to the first and turns clicks into changes. The rows of a
// job report a click on Cancel, and the window loop raises that job's flag at once. Erasing
// finished jobs waits until the window has ended, so no index moves during the loop. The running
// state is taken first and is returned for a closed window too.
constexpr float kBodyWidth = 320.0f;
constexpr float kBarWidth = 200.0f;

// One job's rows; true when its Cancel pill was clicked.
bool job_rows(const export_queue::ExportJob& job, const Palette& p) {
  using theme::Family;
  const uint64_t progress = job.shared->progress.load();
  const bool done = job.done(), cancelled = job.shared->cancel.load();
  theme::label(Family::Medium, 12.0f, theme::col(p.text), job.title);
  // The floor of 1 avoids dividing by zero for a job without a total, and the cap keeps the bar
  // full at most: 3 of 4 gives 0.75, 5 of 4 gives 1.
  const float fraction = std::min(float(progress) / float(std::max<uint64_t>(job.total, 1)), 1.0f);
  const std::string text = export_queue::progress_text(progress, job.total, done, cancelled);
  ImGui::PushStyleColor(ImGuiCol_PlotHistogram, theme::col4(p.accent));
  ImGui::ProgressBar(fraction, ImVec2(kBarWidth, 0), text.c_str());
  ImGui::PopStyleColor();
  bool cancel = false;
  if (!done && !cancelled) {
    ImGui::SameLine();
    cancel = widgets::pill_button("Cancel", false, p).clicked;
  }
  for (const auto& group : export_queue::group_failures(job.shared->failures_copy()))
    theme::label(Family::Proportional, 11.0f, theme::col(p.danger),
                 export_queue::failure_line(group), kBodyWidth);
  ImGui::Dummy(ImVec2(0, 6));
  return cancel;
}

}  // namespace

bool show_tasks_window(std::vector<export_queue::ExportJob>& jobs, bool& open, const Palette& p) {
  const bool running = any_running(jobs);
  if (!open) return running;
  const ImGuiIO& io = ImGui::GetIO();
  // The pivot (1, 0) places the window's top right corner, so the right margin stays 12 however
  // wide the content makes it.
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x - 12.0f, 44.0f), ImGuiCond_Always,
                          ImVec2(1.0f, 0.0f));
  bool clear = false;
  if (ImGui::Begin("Tasks", &open,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::Dummy(ImVec2(kBodyWidth, 0));
    if (jobs.empty()) {
      theme::label(theme::Family::Proportional, 12.0f, theme::col(p.text_dim),
                   "No tasks. Exports show their progress here.");
    }
    bool any_done = false;
    // Testing before decrementing keeps the unsigned index from wrapping: three jobs give 2, 1, 0
    // and an empty list gives no pass.
    for (size_t i = jobs.size(); i-- > 0;) {
      ImGui::PushID(int(i));
      if (job_rows(jobs[i], p)) cancel_job(jobs[i]);
      ImGui::PopID();
      any_done = any_done || jobs[i].done();
    }
    if (any_done) clear = widgets::pill_button("Clear finished", false, p).clicked;
  }
  // ImGui wants End after each Begin, even one that returned false.
  ImGui::End();
  if (clear) clear_finished(jobs);
  return running;
}

}  // namespace quenlory::tasks_ui
