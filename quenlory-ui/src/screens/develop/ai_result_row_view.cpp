// Drawing of an AI result tool's run row.
#include <string>

#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/develop/ai_result_row.h"

namespace quenlory::ai_run {

// Draws the row that starts an AI tool's run: a pill button whose caption depends on the run
// state, with a hint beside it while the tool is idle and has no result. run_row looks up the tool
// in app.ai_running, asks has_result about the parameters, and hands both answers to run_label.
std::string_view run_label(std::string_view tool, bool running, bool has_result) {
  if (running) return "Working\xE2\x80\xA6";
  if (tool == "erase") return has_result ? "Erase again" : "Erase";
  return has_result ? "Run again" : "Run on this photo";
}

std::string_view run_hint(std::string_view tool) {
  return tool == "erase" ? "Paint over what to remove, then Erase" : "Not run yet";
}

// A missing key, a value that is not a string and an empty string all count as no result.
bool has_result(const ParamMap& params) {
  const JsonValue* v = params.find("result");
  return v && v->as_string() && !v->as_string()->empty();
}

void run_row(QuenloryApp& app, std::string_view tool, const ParamMap& params, const Palette& p) {
  const std::string id(tool);
  const bool running = app.ai_running.count(id) > 0;
  const bool done = has_result(params);
  ImGui::PushID(id.c_str());
  ImGui::BeginGroup();
  // The button is still drawn during a run, so a click then has to be dropped here.
  if (widgets::pill_button(run_label(tool, running, done), done && !running, p).clicked && !running)
    app.run_ai_result(id, params);
  if (!running && !done) {  // also in the frame of the click
    ImGui::SameLine();
    theme::label(theme::Family::Proportional, 10.5f, theme::col(p.text_faint), run_hint(tool));
  }
  ImGui::EndGroup();
  ImGui::PopID();
  ImGui::Dummy(ImVec2(0, 4));
}

}  // namespace quenlory::ai_run
