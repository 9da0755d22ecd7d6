// Drawing of the curves editor: channel chips, Points and Zones, the graph
// over the channel's histogram with its control points, readout, zone
// sliders and presets. The point edits are the editor's logic functions.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/develop/curves_editor.h"

namespace quenlory::curves_ui {
namespace {

using theme::col;
using theme::Family;

// Indexes without a colour of their own, 0 and 4 here, use the text colour.
ImU32 channel_colour(size_t i, const Palette& p) {
  switch (i) {
    case 1:
      return IM_COL32(220, 90, 90, 255);
    case 2:
      return IM_COL32(90, 195, 115, 255);
    case 3:
      return IM_COL32(90, 145, 230, 255);
    default:
      return col(p.text);
  }
}

}  // namespace

// Channel, mode and dragged index live in ImGui storage between frames, while points and zones are
// read from params anew each frame. Edits go into local copies and are written back near the end,
// and the result tells whether that happened.
bool curves_editor(ParamMap& params, const Histogram& histogram, const Palette& p) {
  ImGuiStorage* store = ImGui::GetStateStorage();
  const ImGuiID channel_id = ImGui::GetID("curve_channel"), mode_id = ImGui::GetID("curve_mode"),
                drag_id = ImGui::GetID("curve_drag");
  size_t channel = size_t(std::clamp(store->GetInt(channel_id, 0), 0, 4));
  bool zones_mode = store->GetBool(mode_id, false);
  int drag = store->GetInt(drag_id, -1);
  ImDrawList* d = ImGui::GetWindowDrawList();
  for (size_t i = 0; i < kChannels.size(); ++i) {
    if (i) ImGui::SameLine(0, 4);
    const float w = i == 4 ? 42 : 34;
    const ImVec2 a = ImGui::GetCursorScreenPos();
    ImGui::PushID(int(i));
    // A click only updates the store. The local channel keeps its value, so this whole frame
    // reads, draws and writes one channel and the new one appears in the next. The mode pills work
    // the same way.
    if (ImGui::InvisibleButton("chip", ImVec2(w, 20))) store->SetInt(channel_id, int(i));
    ImGui::PopID();
    const bool on = i == channel;
    d->AddRectFilled(a, ImVec2(a.x + w, a.y + 20), col(on ? p.bg_raised : p.bg_panel), 3);
    d->AddRect(a, ImVec2(a.x + w, a.y + 20), on ? channel_colour(i, p) : col(p.line_control), 3);
    const ImVec2 ts = theme::text_size(Family::Proportional, 10.5f, kChannels[i].label);
    theme::paint_text(d, ImVec2(a.x + (w - ts.x) / 2, a.y + (20 - ts.y) / 2), Family::Proportional,
                      10.5f, on ? channel_colour(i, p) : col(p.text_dim), kChannels[i].label);
  }
  ImGui::Dummy(ImVec2(0, 3));
  if (widgets::pill_button("Points", !zones_mode, p).clicked) store->SetBool(mode_id, false);
  ImGui::SameLine(0, 4);
  if (widgets::pill_button("Zones", zones_mode, p).clicked) store->SetBool(mode_id, true);
  ImGui::Dummy(ImVec2(0, 4));
  const std::string key(kChannels[channel].key);
  std::vector<CurvePoint> points = read_points(params, key);
  std::array<float, 4> zones = curves::zone_values(params, key);
  // The invisible button claims the area and the mouse; everything painted later uses this corner,
  // read before the button moves the cursor.
  const ImVec2 a = ImGui::GetCursorScreenPos();
  // The minimum width also keeps the division for px away from zero.
  const float W = std::max(ImGui::GetContentRegionAvail().x, 40.0f), H = 152;
  const ImVec2 b(a.x + W, a.y + H);
  ImGui::InvisibleButton("graph", ImVec2(W, H));
  const bool hovered = ImGui::IsItemHovered();
  const ImVec2 m = ImGui::GetIO().MousePos;
  const float px = std::clamp((m.x - a.x) / W, 0.0f, 1.0f);
  // Screen y grows downwards and curve values upwards, so the measure starts at the bottom edge.
  // Clamping lets a drag continue outside the graph.
  const float py = std::clamp((b.y - m.y) / H, 0.0f, 1.0f);
  bool changed = false;
  if (!zones_mode) {
    const Graph g{W, H};
    if (ImGui::IsItemActivated()) {
      // The press picks or creates the point, and its index is kept for the following frames. It
      // counts as a change even if an existing point was only grabbed.
      auto target = grab_or_add(points, g, px, py);
      drag = target ? int(*target) : -1;
      changed = true;
    } else if (ImGui::IsItemActive() && drag >= 0 && size_t(drag) < points.size()) {
      // Runs in the frames after the press while the button is held. The index was checked against
      // the freshly read list, which may have become shorter.
      drag_point(points, size_t(drag), px, py);
      changed = true;
    }
    // Releasing the button ends the drag, so the readout returns to the pointer.
    if (ImGui::IsItemDeactivated()) drag = -1;
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) &&
        remove_near(points, g, px, py))
      changed = true;
  }
  store->SetInt(drag_id, drag);
  d->AddRectFilled(a, b, col(p.bg_deep), 4);
  // Channels 0 and 4 have no colour histogram of their own and show the luminance one.
  const std::array<float, 256>& bins = channel == 1   ? histogram.r
                                       : channel == 2 ? histogram.g
                                       : channel == 3 ? histogram.b
                                                      : histogram.l;
  const ImU32 c = channel_colour(channel, p);
  const ImVec4 cv = ImGui::ColorConvertU32ToFloat4(c);
  // Colour and opacity are both scaled to 13 %, so the histogram stays a faint backdrop to the
  // curve.
  widgets::paint_histogram_channel(d, ImVec2(a.x + 1, a.y + 1), ImVec2(b.x - 1, b.y - 1), bins,
                                   ImGui::ColorConvertFloat4ToU32(ImVec4(
                                       cv.x * 0.13f, cv.y * 0.13f, cv.z * 0.13f, cv.w * 0.13f)));
  for (float f : {0.25f, 0.5f, 0.75f}) {
    d->AddLine(ImVec2(a.x + W * f, a.y), ImVec2(a.x + W * f, b.y), col(p.hist_grid));
    d->AddLine(ImVec2(a.x, a.y + H * f), ImVec2(b.x, a.y + H * f), col(p.hist_grid));
  }
  // The diagonal marks where output equals input, as a reference for the curve.
  d->AddLine(ImVec2(a.x, b.y), ImVec2(b.x, a.y), col(p.line_control));
  std::vector<ImVec2> line;
  // 65 samples give 64 segments. Sampling the composite shows the effect of the zones in Points
  // mode and that of the points in Zones mode.
  for (int j = 0; j <= 64; ++j) {
    const float x = float(j) / 64;
    line.emplace_back(a.x + x * W, b.y - composite(points, zones, x) * H);
  }
  d->AddPolyline(line.data(), int(line.size()), c, 0, 1.8f);
  if (!zones_mode)
    for (const auto& [x, y] : points) {
      // Knobs sit at the stored points, while the line also includes the zones, so the line need
      // not pass through them.
      const ImVec2 q(a.x + std::clamp(x, 0.0f, 1.0f) * W, b.y - std::clamp(y, 0.0f, 1.0f) * H);
      d->AddCircleFilled(q, 4, col(p.knob));
      d->AddCircle(q, 4, c, 0, 1.3f);
    }
  d->AddRect(a, b, col(p.line_control), 4);
  // A dragged point takes priority; otherwise the readout follows the curve under the pointer, not
  // the pointer's own height.
  std::optional<CurvePoint> readout;
  if (drag >= 0 && size_t(drag) < points.size())
    readout = points[size_t(drag)];
  else if (hovered)
    readout = CurvePoint{px, composite(points, zones, px)};
  theme::label(Family::Proportional, 9.5f, col(p.text_faint),
               zones_mode ? "Zones" : "Click to add a point, double-click to remove");
  if (readout) {
    char text[48];
    // Shown on the 0 to 255 scale: an input of 0.25 is 63.75 and reads 64.
    std::snprintf(text, sizeof text, "In %ld \xC2\xB7 Out %ld", std::lround(readout->first * 255),
                  std::lround(readout->second * 255));
    ImGui::SameLine();
    theme::label(Family::Proportional, 9.5f, col(p.text_dim), text);
  }
  if (zones_mode) {
    const char* names[] = {"Highlights", "Lights", "Darks", "Shadows"};
    bool moved = false;
    for (size_t i = 0; i < 4; ++i) {
      // The slider works on a double, so each zone goes through a copy and is stored back only
      // when moved.
      double v = zones[i];
      ImGui::PushID(int(i));
      if (widgets::darkroom_slider(names[i], v, std::nullopt, widgets::kNeutral, p, -100, 100, 0, 1,
                                   0)
              .changed) {
        zones[i] = float(v);
        moved = true;
      }
      ImGui::PopID();
    }
    // One write after the loop stores all four values together. The graph above was already drawn,
    // so the new shape shows in the next frame.
    if (moved) {
      set_zone_values(params, key, zones);
      changed = true;
    }
    // Leaves before the presets and the write of the points, so Zones mode doesn't touch the
    // stored points.
    return changed;
  }
  ImGui::Dummy(ImVec2(0, 4));
  for (const auto& preset : presets()) {
    if (widgets::pill_button(preset.label, false, p).clicked) {
      // A preset replaces the channel's whole point list, including edits made earlier in this
      // frame; its zones stay.
      points = preset.points;
      changed = true;
    }
    ImGui::SameLine(0, 4);
  }
  // Ends the row left open by the SameLine after the last pill.
  ImGui::NewLine();
  // The single place where points are stored. Without a change params stays as it was, so merely
  // showing the editor adds no entry.
  if (changed) write_points(params, key, points);
  return changed;
}

}  // namespace quenlory::curves_ui
