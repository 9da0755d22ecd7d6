// The coach plan's actions: remaking the plan with its marked steps kept,
// applying and skipping a step, and starting over.
#include "ui/app/app.h"
#include "ui/app/coach_steps.h"

namespace quenlory {

void QuenloryApp::refresh_coach_plan() {
  std::vector<coach::CoachSuggestion> old_plan = std::move(coach_suggestions);
  coach_suggestions.clear();
  const bool same = coach_memory_photo == active_photo;
  refresh_coach();
  if (same) coach_suggestions = coach_steps::merge_plan(old_plan, coach_memory, coach_suggestions);
}

namespace coach_steps {

void apply_step(QuenloryApp& app, const coach::CoachSuggestion& step) {
  merge_suggestion(app.recipe.edits, step);
  app.mark_recipe_changed(step.title);
  app.coach_memory[step.title] = kApplied;
  app.coach_pending = true;
}

void skip_step(QuenloryApp& app, const std::string& title) { app.coach_memory[title] = kSkipped; }

void look_again(QuenloryApp& app) {
  app.coach_memory.clear();
  app.coach_suggestions.clear();
  app.refresh_coach();
}

void refresh_when_due(QuenloryApp& app) {
  const bool picture = app.src_tex && app.src_photo == app.active_photo;
  if (picture && app.coach_pending && !app.rerender && !app.preview.small.empty())
    app.refresh_coach_plan();
}

}  // namespace coach_steps
}  // namespace quenlory
