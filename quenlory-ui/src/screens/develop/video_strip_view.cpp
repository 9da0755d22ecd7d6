// The player strip of the edit screen: Play/Pause, the time, the position
// slider and the video's size and rate; the probe's error in its place.
#include <algorithm>

#include <imgui.h>

#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/develop/video_ui.h"

namespace quenlory::video_ui {

using theme::col;
using theme::Family;

namespace {

// Draws the strip for the open video and turns its clicks and drags into play, stop and seek calls
// on the VideoPlayer held by the app. scrubber_panel sets up the bordered child window and hands
// over to controls when the probe gave facts; otherwise it shows the error text. The slider writes
// straight into v.position, and rest is the shared way to stop and ask for the larger frame.
constexpr uint32_t kScrubEdge = 1280, kRestEdge = 2560;

void rest(QuenloryApp& app, VideoPlayer& v) {
  stop_playing(v);
  seek(app.worker_tx, v, kRestEdge, false);
}

void controls(QuenloryApp& app, VideoPlayer& v, const video::VideoInfo& f, const Palette& p) {
  if (v.playing()) {
    // Advancing before anything is drawn lets the time label and the slider show this frame's
    // position.
    advance(v, std::chrono::steady_clock::now());
    app.request_repaint(0.0);
  }
  if (widgets::pill_button(v.playing() ? "Pause" : "Play", v.playing(), p).clicked) {
    if (v.playing())
      rest(app, v);
    else
      start_play(app.worker_tx, v);
  }
  ImGui::SameLine(0, 10);
  ImGui::AlignTextToFramePadding();
  theme::label(Family::Proportional, 11.0f, col(p.text_faint), time_text(v.position, f.duration));
  ImGui::SameLine(0, 10);
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 90, 80.0f));
  // A duration of 0 still leaves the slider a range, 0 to 0.01.
  const double lo = 0, hi = std::max(f.duration, 0.01);
  const bool changed =
      ImGui::SliderScalar("##position", ImGuiDataType_Double, &v.position, &lo, &hi, "");
  // While the slider is held, each change seeks at kScrubEdge; letting go, or a change without a
  // hold, goes through rest and seeks at kRestEdge.
  if (changed && ImGui::IsItemActive()) {
    stop_playing(v);
    seek(app.worker_tx, v, kScrubEdge, true);
  } else if (ImGui::IsItemDeactivated() || (changed && !ImGui::IsItemActive())) {
    rest(app, v);
  }
  ImGui::SameLine(0, 4);
  theme::label(Family::Proportional, 10.5f, col(p.text_faint), facts_text(f));
}

}  // namespace

void scrubber_panel(QuenloryApp& app, const Palette& p) {
  if (!app.video_player) return;
  VideoPlayer& v = *app.video_player;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, theme::col4(p.bg_bar));
  ImGui::PushStyleColor(ImGuiCol_Border, theme::col4(p.line));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 4));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0f);
  const bool open =
      ImGui::BeginChild("video_strip", ImVec2(ImGui::GetContentRegionAvail().x, 34), true,
                        ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                            ImGuiWindowFlags_NoScrollWithMouse);
  // BeginChild has already taken these styles, so popping them here keeps them off the widgets
  // inside.
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  if (open) {
    // The row's items sit on the strip's middle line.
    ImGui::SetCursorPosY((34 - ImGui::GetFrameHeight()) * 0.5f);
    if (const video::VideoInfo* f = v.facts()) {
      controls(app, v, *f, p);
    } else {
      ImGui::AlignTextToFramePadding();
      theme::label(Family::Proportional, 11.0f, col(p.danger), std::get<std::string>(v.probe));
    }
  }
  // ImGui needs EndChild even when BeginChild returned false.
  ImGui::EndChild();
}

}  // namespace quenlory::video_ui
