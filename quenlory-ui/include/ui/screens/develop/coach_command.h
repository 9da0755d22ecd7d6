// The natural-language command box of the Coach tab: what the typed text
// would change, and storing it as one undo step.
#pragma once

#include <string>
#include <string_view>

namespace quenlory {
struct QuenloryApp;
struct Palette;
}  // namespace quenlory

namespace quenlory::coach_command_ui {

// "Command: {text}" cut to its first 48 characters, never inside one.
std::string command_label(std::string_view text);
// Applies the command text to the recipe as one step and clears it; false,
// with nothing changed, when the text is blank or not understood.
bool submit(QuenloryApp& app);
void cancel(QuenloryApp& app);
void show_command(QuenloryApp& app, const Palette& p);

}  // namespace quenlory::coach_command_ui
