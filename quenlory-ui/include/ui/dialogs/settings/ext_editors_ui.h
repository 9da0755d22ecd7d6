// External editors on the window: the "EXTERNAL EDITORS" settings section
// and the "Edit in …" entries of a photo menu.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "ui/kit/palette.h"

namespace quenlory {
struct QuenloryApp;
}

namespace quenlory::ext_editors_ui {

// (photo id, editor index) of a clicked "Edit in …" entry.
using EditChoice = std::optional<std::pair<int64_t, size_t>>;

// Inside an open menu: a separator and one "Edit in NAME…" per editor;
// a click stores the choice and closes the menu. Nothing without editors.
// The caller hands the choice to QuenloryApp::edit_in.
void edit_in_menu(int64_t photo, EditChoice& choice);

void show_settings(QuenloryApp& app, const Palette& p);

}  // namespace quenlory::ext_editors_ui
