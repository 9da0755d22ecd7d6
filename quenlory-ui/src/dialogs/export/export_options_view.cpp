// Drawing of the export choices below the format rows.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "export/export_photo_options.h"
#include "ui/app/app.h"
#include "ui/dialogs/export/export_options.h"
#include "ui/dialogs/export/export_window.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"
#include "ui/screens/develop/enlarge_ui.h"

namespace quenlory {
namespace {

using export_window::row_label;
using theme::col;
using theme::Family;

// A pill in a row that goes on to the next line where it would not fit.
bool wrapping_pill(std::string_view text, bool selected, float start, float end, bool first,
                   const Palette& p) {
  if (!first) {
    ImGui::SameLine();
    // The width is worked out before drawing, as the text plus 18 for the pill's own margins. With
    // end at 400, a cursor at 350 and text 40 wide, 350 + 58 passes 400 and the pill goes to the
    // next line.
    const float w = theme::text_size(Family::Proportional, 11.5f, text).x + 18;
    if (ImGui::GetCursorScreenPos().x + w > end) {
      // SameLine has already put the cursor back on the old row, so NewLine leaves it again.
      // NewLine returns to the window's left edge, so x is then set to start to line up with the
      // first pill.
      ImGui::NewLine();
      ImGui::SetCursorScreenPos(ImVec2(start, ImGui::GetCursorScreenPos().y));
    }
  }
  return widgets::pill_button(text, selected, p).clicked;
}

bool text_field(const char* id, const char* hint, std::string& text, float width) {
  // ImGui edits a fixed buffer, so the string is copied in on each frame and copied back only when
  // the field reports a change. The buffer has room for 511 bytes and the terminator; snprintf
  // cuts longer text to fit.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%s", text.c_str());
  ImGui::SetNextItemWidth(width);
  if (!ImGui::InputTextWithHint(id, hint, buf, sizeof buf)) return false;
  text = buf;
  return true;
}

void border_rows(ExportOptions& o, const Palette& p) {
  bool on = o.border.has_value();
  if (ImGui::Checkbox("Border", &on)) export_opts_ui::set_border(o, on);
  // Tested after the checkbox, so the rows appear or vanish in the frame of the click and the
  // dereference below has a border to refer to.
  if (!o.border) return;
  ExportBorder& b = *o.border;
  ImGui::SetNextItemWidth(200);
  ImGui::SliderFloat("##border_width", &b.width, 0, 30, "%.1f %%");
  // ImGui lets a typed value go past the slider's ends, so the range is enforced again here.
  b.width = std::clamp(b.width, 0.0f, 30.0f);
  ImGui::SameLine();
  // ColorEdit3 works on floats from 0 to 1 while the border stores bytes. Rounding on the way back
  // keeps an untouched channel at its value, where plain truncation could lower it by one.
  float c[3] = {b.color[0] / 255.0f, b.color[1] / 255.0f, b.color[2] / 255.0f};
  if (ImGui::ColorEdit3("##border_colour", c,
                        ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel))
    for (int i = 0; i < 3; ++i) b.color[size_t(i)] = uint8_t(std::lround(c[i] * 255));
  row_label("Shape:", p);
  // Measured after the label, so wrapped pills line up under the first pill and not under the
  // label.
  const float start = ImGui::GetCursorScreenPos().x;
  const float end = start + ImGui::GetContentRegionAvail().x;
  bool first = true;
  for (const auto& shape : export_opts_ui::kBorderShapes) {
    ImGui::PushID(shape.label);
    // Two empty optionals compare equal, which is how a border without an aspect marks "Same as
    // photo" as selected.
    if (wrapping_pill(shape.label, b.aspect == shape.aspect, start, end, first, p))
      b.aspect = shape.aspect;
    first = false;
    ImGui::PopID();
  }
}

void watermark_rows(ExportOptions& o, const Photo* photo, const Palette& p) {
  bool on = o.watermark;
  if (ImGui::Checkbox("Watermark", &on)) export_opts_ui::set_watermark(o, on, photo);
  if (!o.watermark) return;
  text_field("##watermark_text", "\xC2\xA9 Your name", o.watermark_text, 300);
  static constexpr const char* kPlaces[9] = {"\xE2\x86\x96", "\xE2\x86\x91", "\xE2\x86\x97",
                                             "\xE2\xAC\x85", "\xC2\xB7",     "\xE2\x9E\xA1",
                                             "\xE2\x86\x99", "\xE2\x86\x93", "\xE2\x86\x98"};
  // i is a cell of a 3 by 3 grid counted row by row: 0 is top left, 4 the centre, 8 bottom right.
  // watermark_place splits the number the same way, so the order of kPlaces must not change on its
  // own.
  for (uint8_t i = 0; i < 9; ++i) {
    ImGui::PushID(i);
    if (i % 3) ImGui::SameLine(0, 4);
    if (widgets::pill_button(kPlaces[i], o.watermark_pos == i, p).clicked) o.watermark_pos = i;
    ImGui::PopID();
  }
  int size = o.watermark_size, opacity = o.watermark_opacity;
  ImGui::SetNextItemWidth(200);
  // The slider needs an int, so the byte is widened and narrowed again. Clamping comes first
  // because a typed 300 would otherwise wrap to 44.
  if (ImGui::SliderInt("##watermark_size", &size, 3, 100, "%d %%"))
    o.watermark_size = uint8_t(std::clamp(size, 3, 100));
  ImGui::SetNextItemWidth(200);
  if (ImGui::SliderInt("##watermark_opacity", &opacity, 5, 100, "%d %%"))
    o.watermark_opacity = uint8_t(std::clamp(opacity, 5, 100));
}

void metadata_rows(ExportOptions& o, const Palette& p) {
  using export_opts_ui::Keep;
  row_label("Keep:", p);
  // Read once before the loop, so the pills of one frame compare against the same state even if
  // one of them is clicked. The note below reads it anew and already matches the click.
  const Keep now = export_opts_ui::keep_of(o);
  static constexpr std::pair<const char*, Keep> kKeeps[] = {{"Everything", Keep::Everything},
                                                            {"Copyright only", Keep::CopyrightOnly},
                                                            {"Nothing", Keep::Nothing}};
  for (const auto& [text, k] : kKeeps) {
    ImGui::PushID(text);
    if (widgets::pill_button(text, now == k, p).clicked) export_opts_ui::set_keep(o, k);
    ImGui::SameLine();
    ImGui::PopID();
  }
  ImGui::NewLine();
  theme::label(Family::Proportional, 10.5f, col(p.text_faint),
               export_opts_ui::keep_note(export_opts_ui::keep_of(o)), 440);
}

void size_rows(ExportOptions& o, const Palette& p) {
  row_label("Resize long edge:", p);
  // A missing limit and a limit of 0 both count as the original size here.
  const uint32_t edge = o.max_edge.value_or(0);
  if (widgets::pill_button("Original", edge == 0, p).clicked) o.max_edge.reset();
  for (uint32_t e : {1080u, 2048u, 4096u}) {
    ImGui::SameLine();
    ImGui::PushID(int(e));
    if (widgets::pill_button(std::to_string(e), o.max_edge.value_or(0) == e, p).clicked)
      o.max_edge = e;
    ImGui::PopID();
  }
  // Read again after the pills, so a click on one of them shows in this field in the same frame.
  int value = int(o.max_edge.value_or(0));
  ImGui::SetNextItemWidth(120);
  // set_max_edge handles both the range and the meaning of 0, so a typed value needs no check
  // here.
  if (ImGui::DragInt("##max_edge", &value, 0.25f, 0, 30000, "%d px"))
    export_opts_ui::set_max_edge(o, value);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("0 = original size");
}

void name_rows(QuenloryApp& app, ExportOptions& o, const Palette& p) {
  row_label("File name:", p);
  text_field("##name_template", "", o.name_template, 160);
  for (const char* token : {"{name}", "{date}", "{seq:3}", "{camera}"}) {
    ImGui::SameLine(0, 4);
    ImGui::PushID(token);
    if (widgets::pill_button(token, false, p).clicked) export_opts_ui::append_token(o, token);
    ImGui::PopID();
  }
  if (const Photo* photo = app.active_record()) {
    // The result holds either a name or an error, and the error text takes the name's place under
    // the field. Built anew each frame, it follows the template and the format at once.
    auto name = export_opts_ui::out_file_name(o, *photo, 0, export_extension(o.format));
    theme::label(Family::Proportional, 10.5f, col(p.text_dim), name ? *name : name.error(), 440);
  }
}

}  // namespace

namespace export_opts_ui {

void show_export_options(QuenloryApp& app, const Palette& p) {
  ExportOptions& o = app.export_opts;
  // The ID scope keeps the widget ids of these rows apart from equal labels elsewhere in the
  // window.
  ImGui::PushID("export_options");
  border_rows(o, p);
  // The record may be null when no photo is active; the watermark text then starts as the bare
  // sign.
  watermark_rows(o, app.active_record(), p);
  metadata_rows(o, p);
  size_rows(o, p);
  enlarge_ui::export_row(o, p);
  ImGui::Checkbox("Sharpen for screen", &o.sharpen_for_screen);
  name_rows(app, o, p);
  ImGui::PopID();
}

}  // namespace export_opts_ui

}  // namespace quenlory
