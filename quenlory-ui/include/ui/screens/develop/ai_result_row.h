// The run row of a tool whose effect an AI model computes once into a file:
// its button, which starts the run, and the hint before the first one.
#pragma once

#include <string_view>

#include "contract/json.h"
#include "ui/kit/palette.h"

namespace quenlory {
struct QuenloryApp;

namespace ai_run {

// "Working…", "Erase again", "Run on this photo", ...
std::string_view run_label(std::string_view tool, bool running, bool has_result);
// The hint shown while the tool is idle without a result.
std::string_view run_hint(std::string_view tool);
// Whether the parameters hold a result picture.
bool has_result(const ParamMap& params);

// Draws the row into the current window; a click while idle starts a run.
void run_row(QuenloryApp& app, std::string_view tool, const ParamMap& params, const Palette& p);

}  // namespace ai_run
}  // namespace quenlory
