// The coach plan: the colour-cast step the develop screen adds to the
// analysis, the merging of plans that keeps marked steps, and applying one
// step to the edits.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ai/coach.h"
#include "contract/recipe.h"

namespace quenlory {
struct QuenloryApp;
struct Palette;
}  // namespace quenlory

namespace quenlory::coach_steps {

// Marks of the plan's steps by title.
inline constexpr const char* kApplied = "applied";
inline constexpr const char* kSkipped = "skipped";

// The pixels that could be grey surfaces, left out the blue of a sky in the
// top 55 % of the rows: their RGBA bytes in scan order.
std::vector<uint8_t> grey_candidates(std::span<const uint8_t> rgba, uint32_t width,
                                     uint32_t height);
// (temperature shift, tint shift) in the balance tool's units.
std::optional<std::pair<double, double>> cast_of(std::span<const uint8_t> rgba, uint32_t width,
                                                 uint32_t height);
// A balance step on top of the current temp and tint, when the cast is 8 or more.
std::optional<coach::CoachSuggestion> cast_step(std::span<const uint8_t> rgba, uint32_t width,
                                                uint32_t height, double temp, double tint);
// Copies of the steps whose title has a mark, in order.
std::vector<coach::CoachSuggestion> kept_steps(const std::vector<coach::CoachSuggestion>& steps,
                                               const std::map<std::string, std::string>& marks);
// The marked steps of the old plan, then the new plan's steps not among them.
std::vector<coach::CoachSuggestion> merge_plan(const std::vector<coach::CoachSuggestion>& old_plan,
                                               const std::map<std::string, std::string>& marks,
                                               const std::vector<coach::CoachSuggestion>& fresh);
// Into the first unmasked edit of the step's tool, or a new edit.
void merge_suggestion(std::vector<Edit>& edits, const coach::CoachSuggestion& step);

// The plan's actions, for the panel and tests.
void apply_step(QuenloryApp& app, const coach::CoachSuggestion& step);
void skip_step(QuenloryApp& app, const std::string& title);
void look_again(QuenloryApp& app);
// Remakes the plan when a refresh is pending and the new render exists.
void refresh_when_due(QuenloryApp& app);
void show_coach_plan(QuenloryApp& app, const Palette& p);

}  // namespace quenlory::coach_steps
