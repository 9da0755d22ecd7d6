// The "UPDATES" section of the settings and the top bar's version button.
#pragma once

#include <filesystem>
#include <string>

#include <imgui.h>

#include "ui/dialogs/settings/updates.h"
#include "ui/kit/palette.h"

namespace quenlory::updates {

// Opens "<site>/download"; a failure replaces `status`.
void open_download_page(std::string& status);

// Flips the switch in the settings file; the status text of a failure.
std::optional<std::string> switch_updates(const std::filesystem::path& settings_path, bool on);

void show_settings(ImGuiContext* ctx, UpdateState& state,
                   const std::filesystem::path& settings_path, std::string& status,
                   const Palette& p);

// Width of the version button; 0 while there is none.
float topbar_button_width(const UpdateState& state);
// Nothing until a newer version is known; the arrow-into-tray icon.
void topbar_button(ImGuiContext* ctx, UpdateState& state, std::string& status, const Palette& p);

}  // namespace quenlory::updates
