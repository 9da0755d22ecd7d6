// Drawing of the Export Photo window: format, gain map, bit depth, colour
// space, quality, the export options, video codec, the four buttons and the
// summary beside them.
#include <algorithm>

#include <imgui_internal.h>

#include "ui/app/app.h"
#include "ui/dialogs/export/export_options.h"
#include "ui/dialogs/export/export_summary.h"
#include "ui/dialogs/export/export_window.h"
#include "ui/kit/texture_id.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace quenlory::export_window {

// Draws the Export Photo window anew each frame from app.export_opts and writes changes straight
// back, so there is no separate apply step. The format comes before the gain map, depth and
// quality rows because it decides whether they appear. The choices scroll in a child window above
// the fixed buttons, and the summary is drawn last so that it reflects changes made in the same
// frame. The four buttons and the window's close mark end by clearing app.export_open.
void row_label(const char* text, const Palette& p) {
  theme::label(theme::Family::Proportional, theme::kBody, theme::col(p.text), text);
  ImGui::SameLine();
}

namespace {

using theme::col;
using theme::Family;

// Draws one row of pills and writes the clicked item's value into the reference. The index ids sit
// inside the label's id, so two rows can hold the same texts without sharing a widget id.
template <typename T>
void choice_row(const char* label, T& value, std::initializer_list<std::pair<const char*, T>> items,
                const Palette& p) {
  ImGui::PushID(label);
  row_label(label, p);
  int i = 0;
  for (const auto& [text, v] : items) {
    ImGui::PushID(i++);
    if (widgets::pill_button(text, value == v, p).clicked) value = v;
    ImGui::SameLine();
    ImGui::PopID();
  }
  // Each pill leaves the line open for the next one; without this the following row would continue
  // beside the last pill.
  ImGui::NewLine();
  ImGui::PopID();
}

// The preview of the active photo's export, right of the options.
void summary(QuenloryApp& app, const Palette& p) {
  const Photo* photo = app.active_record();
  std::optional<ImTextureID> thumb;
  if (photo) {
    auto tex = app.thumb_textures.find(photo->id);
    // A texture with no width or height counts as missing. The thumbnail is then asked for on each
    // frame until it is there, and show_summary fills the picture area with a plain colour
    // meanwhile.
    if (tex != app.thumb_textures.end() && tex->second.width && tex->second.height)
      thumb = widgets::texture_id(tex->second);
    else
      app.request_thumb(photo->id, photo->path);
  }
  export_summary::show_summary(photo, app.recipe, app.export_opts, thumb, p);
}

}  // namespace

void show_export(ImGuiContext* ctx, QuenloryApp& app, const Palette& p) {
  ImGui::SetCurrentContext(ctx);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // Applied only when the window appears, so resizing it by hand lasts while it is open. A display
  // 700 high gives 580, a taller one at most 660.
  ImGui::SetNextWindowSize(ImVec2(720, std::min(660.0f, display.y - 120)), ImGuiCond_Appearing);
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  bool open = true;
  if (!ImGui::Begin("Export Photo", &open,
                    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    // ImGui needs End even when Begin returns false, and the close mark can still have been
    // clicked in that frame.
    ImGui::End();
    if (!open) app.export_open = false;
    return;
  }
  ExportOptions& o = app.export_opts;
  // The choices scroll; the button row below them stays in view.
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
  // Leaves 44 below for the button row but never goes under 80: with 600 available the child is
  // 556 high.
  ImGui::BeginChild("export-options",
                    ImVec2(460, std::max(ImGui::GetContentRegionAvail().y - 44, 80.0f)));
  export_presets::show_presets(app, p);
  {
    row_label("Format:", p);
    static constexpr std::pair<const char*, ExportFormat> kFormats[] = {
        {"JPEG", ExportFormat::Jpeg}, {"PNG", ExportFormat::Png},   {"TIFF", ExportFormat::Tiff},
        {"WebP", ExportFormat::Webp}, {"AVIF", ExportFormat::Avif}, {"JPEG XL", ExportFormat::Jxl},
        {"PSD", ExportFormat::Psd},   {"DNG", ExportFormat::Dng}};
    for (const auto& [text, f] : kFormats) {
      ImGui::PushID(text);
      // Goes through choose_format and not a plain assignment, so the depth and the gain map are
      // corrected together with the format.
      if (widgets::pill_button(text, o.format == f, p).clicked) choose_format(o, f);
      ImGui::SameLine();
      ImGui::PopID();
    }
    ImGui::NewLine();
  }
  // Switching to another format clears hdr_gain_map, so the flag cannot stay on while its switch
  // is hidden.
  if (o.format == ExportFormat::Jpeg) {
    row_label("HDR gain map:", p);
    widgets::teal_switch(o.hdr_gain_map, p);
    theme::label(Family::Proportional, 10.5f, col(p.text_faint),
                 "Add brighter highlights for HDR screens. Other screens show the normal photo.",
                 440);
  }
  // A format with a single depth has nothing to choose, and choose_format has already put bits on
  // that depth.
  if (const std::vector<uint8_t> depths = depths_of(o.format); depths.size() == 2) {
    row_label("Bit depth:", p);
    for (uint8_t d : depths) {
      ImGui::PushID(d);
      if (widgets::pill_button(depth_label(o.format, d), o.bits == d, p).clicked) o.bits = d;
      ImGui::SameLine();
      ImGui::PopID();
    }
    ImGui::NewLine();
  }
  choice_row<ExportSpace>("Color space:", o.space,
                          {{"sRGB", ExportSpace::Srgb},
                           {"Display P3", ExportSpace::DisplayP3},
                           {"Adobe RGB", ExportSpace::AdobeRgb},
                           {"ProPhoto RGB", ExportSpace::ProPhoto},
                           {"Rec.2020", ExportSpace::Rec2020}},
                          p);
  if (has_quality(o.format)) {
    // The slider works on a double while the option is a byte. The value is clamped to 1 to 100
    // and then truncated, so 90.7 is stored as 90.
    double q = o.quality;
    if (widgets::darkroom_slider("Quality", q, std::string("%"), widgets::kNeutral, p, 1, 100, 90,
                                 1, 5500)
            .changed)
      o.quality = uint8_t(std::clamp(q, 1.0, 100.0));
  }
  export_opts_ui::show_export_options(app, p);
  // The codec is kept in the app and not in ExportOptions, so the pills store the plain numbers 0
  // and 1.
  choice_row<uint8_t>("Videos (MP4, up to 4K, audio kept):", app.video_codec,
                      {{"H.264", uint8_t(0)}, {"HEVC", uint8_t(1)}}, p);
  ImGui::EndChild();
  ImGui::Dummy(ImVec2(0, 4));
  if (widgets::primary_icon_button(255, "Export to File\xE2\x80\xA6", p).clicked) {
    app.export_active_photo();
    app.export_open = false;
  }
  ImGui::SameLine();
  const std::string folder =
      "Export " + std::to_string(app.selection().size()) + " to Folder\xE2\x80\xA6";
  const Response to_folder = widgets::pill_button(folder, false, p);
  // IsItemHovered asks about the item drawn last, so this must come right after the folder pill.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Runs in the background; see Tasks");
  if (to_folder.clicked) {
    app.export_open = false;
    app.export_selected_to_folder();
  }
  ImGui::SameLine();
  if (widgets::pill_button("Print PDF\xE2\x80\xA6", false, p).clicked) {
    app.export_open = false;
    app.open_print();
  }
  ImGui::SameLine();
  if (widgets::icon_pill_button(255, "Cancel", false, false, p).clicked) app.export_open = false;
  // Matches the push made before the child window. ImGui expects style changes to be undone within
  // the window that made them, and the summary then uses the normal spacing.
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  ImGui::SameLine();
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine();
  ImGui::BeginGroup();
  summary(app, p);
  ImGui::EndGroup();
  ImGui::End();
  if (!open) app.export_open = false;
}

}  // namespace quenlory::export_window
