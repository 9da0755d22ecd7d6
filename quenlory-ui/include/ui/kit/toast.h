// The status toast: the one line of outcome and failure texts, floating above
// the bottom centre of the window; drawn last in every frame.
#pragma once

#include <string_view>

#include <imgui.h>

#include "ui/app/app.h"
#include "ui/kit/palette.h"

namespace quenlory::toast {

// True when the wording makes the text an error, which stays until dismissed.
bool kind_of(std::string_view text);

// Seconds an informational text stays: 8 when it offers Undo, else 4.
double display_time(bool undo_offered);

void show_toast(ImGuiContext* ctx, QuenloryApp& app, const Palette& p);

}  // namespace quenlory::toast
