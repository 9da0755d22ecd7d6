// The coach plan on the Coach tab: the step counter, "Look again" and one
// card per step, the current one with its reason, "Apply" and "Skip".
#include <string>

#include "ui/app/app.h"
#include "ui/app/coach_steps.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/develop/develop_view.h"

namespace quenlory::coach_steps {

using theme::col;
using theme::Family;

// Shows the coach's plan as a list of cards in which the first undecided step is the current one
// and alone offers "Apply" and "Skip". Progress is not stored as an index: it follows from which
// step titles have a mark in app.coach_memory. A due refresh runs before the plan is read, and a
// click is carried out only after the cards are drawn.
void show_coach_plan(QuenloryApp& app, const Palette& p) {
  refresh_when_due(app);
  // A copy, so the step references and indexes below do not depend on the app's own list, which
  // look_again clears.
  const std::vector<coach::CoachSuggestion> plan = app.coach_suggestions;
  size_t decided = 0;
  std::optional<size_t> current;
  for (size_t i = 0; i < plan.size(); ++i) {
    // Marks are keyed by title, so steps with equal titles would share one.
    if (app.coach_memory.count(plan[i].title))
      ++decided;
    else if (!current)
      current = i;
  }
  // With 3 steps and 1 decided this reads "Step 2 of 3"; once all are decided, min keeps it at 3
  // instead of 4.
  const std::string header = plan.empty()
                                 ? "No steps"
                                 : "Step " + std::to_string(std::min(decided + 1, plan.size())) +
                                       " of " + std::to_string(plan.size());
  theme::label(Family::Proportional, 11, col(p.text_dim), header);
  ImGui::SameLine();
  if (widgets::pill_button("Look again", false, p).clicked) {
    look_again(app);
    // The copied plan is out of date now, so drawing resumes with the new one in the next frame.
    return;
  }
  ImGui::Dummy(ImVec2(0, 4));
  if (plan.empty()) {
    theme::label(Family::Proportional, 11.5f, col(p.text_faint),
                 "Exposure and tonal distribution look balanced.");
    return;
  }
  std::optional<std::pair<size_t, bool>> chosen;  // step, applied
  for (size_t i = 0; i < plan.size(); ++i) {
    const coach::CoachSuggestion& step = plan[i];
    const bool is_current = current == i;
    // The iterator stays usable through the card because the marks change only after the loop.
    auto mark = app.coach_memory.find(step.title);
    ImGui::PushID(int(i));
    edit_panels::card_frame(
        is_current ? p.bg_control : p.bg_panel, is_current ? p.accent : p.line, [&] {
          const float wrap = ImGui::GetContentRegionAvail().x;
          std::string title = step.title;
          if (mark != app.coach_memory.end())
            title = (mark->second == kApplied ? "\xE2\x9C\x94 " : "\xE2\x80\x93 ") + title;
          theme::label(Family::Semibold, 11.5f,
                       col(mark != app.coach_memory.end() ? p.text_faint : p.text), title, wrap);
          if (!is_current) return;
          theme::label(Family::Proportional, 11, col(p.text_dim), step.reason, wrap);
          ImGui::Dummy(ImVec2(0, 4));
          if (widgets::primary_icon_button(icons::kNoIcon, "Apply", p).clicked)
            chosen = std::pair{i, true};
          ImGui::SameLine(0, 6);
          if (widgets::pill_button("Skip", false, p).clicked) chosen = std::pair{i, false};
        });
    ImGui::PopID();
    ImGui::Dummy(ImVec2(0, 4));
  }
  // Applying or skipping adds a mark, which makes the next undecided step current in the next
  // frame.
  if (!chosen) return;
  if (chosen->second)
    apply_step(app, plan[chosen->first]);
  else
    skip_step(app, plan[chosen->first].title);
}

}  // namespace quenlory::coach_steps
