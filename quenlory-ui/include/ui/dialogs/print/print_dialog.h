// The "Print" window: paper, orientation, grid, margins and switches on the
// left, a live page preview on the right, and the buttons that start a print.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <imgui.h>

#include "export/print_layout.h"
#include "ui/kit/palette.h"

namespace quenlory {
struct QuenloryApp;
}

namespace quenlory::print_ui {

enum class PrintChoice : uint8_t { None, Print, SaveAs };

// The photo's thumbnail texture when it is loaded.
using ThumbOf = std::function<std::optional<ImTextureID>(int64_t photo)>;

// Draws the window while `print_open`. "Print…" closes it and answers Print
// (the caller prints to print_path() and opens the file); "Save as PDF…"
// answers SaveAs and leaves it open for the save dialog.
PrintChoice show_print_dialog(PrintState& state, const ThumbOf& thumb, const Palette& p);

// The window of the application's print settings, and what its buttons
// start: "Print…" into print_path(), opened when written; "Save as PDF…"
// into the path the save dialog gives.
void show_print(QuenloryApp& app, const Palette& p);
// What a button of the window starts.
void take_choice(QuenloryApp& app, PrintChoice choice);

// The settings' actions.
void choose_grid(PrintState& state, uint64_t columns, uint64_t rows);
bool grid_selected(const PrintState& state, uint64_t columns, uint64_t rows);
void clamp_page(PrintState& state, size_t pages);
void previous_page(PrintState& state);
void next_page(PrintState& state, size_t pages);

}  // namespace quenlory::print_ui
