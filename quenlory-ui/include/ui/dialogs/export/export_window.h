// The "Export Photo" window and the "Settings" window, drawn above every
// screen, and the export choices the first one maps onto ExportOptions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <imgui.h>

#include "contract/api.h"
#include "ui/kit/palette.h"

namespace quenlory {
struct QuenloryApp;

namespace export_window {

// The bit depths a format offers, the first being its fallback.
std::vector<uint8_t> depths_of(ExportFormat format);
// A format click: the depth stays when offered, the gain map only with JPEG.
void choose_format(ExportOptions& options, ExportFormat format);
// "8-bit", "10-bit" (16 with AVIF), "16-bit", "32-bit float".
std::string depth_label(ExportFormat format, uint8_t bits);
// Whether the quality slider is shown.
bool has_quality(ExportFormat format);
// A row's label, with the row's controls following on its line.
void row_label(const char* text, const Palette& p);

void show_export(ImGuiContext* ctx, QuenloryApp& app, const Palette& p);

}  // namespace export_window

namespace settings_window {
void show_settings(ImGuiContext* ctx, QuenloryApp& app, const Palette& p);
}  // namespace settings_window

namespace screens {
// The floating windows in their order: model prompt, Export Photo, Settings.
void show_modals(ImGuiContext* ctx, QuenloryApp& app, const Palette& p);
}  // namespace screens

}  // namespace quenlory
