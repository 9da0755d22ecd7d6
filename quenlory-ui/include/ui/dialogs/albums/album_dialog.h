// The album dialog (new and edit, manual and smart, with the rule editor),
// its submit, and the album tools of the action strip.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <imgui.h>

#include "ui/dialogs/album_filter.h"
#include "ui/kit/palette.h"

namespace quenlory {
struct QuenloryApp;
}

namespace quenlory::album_ui {

struct AlbumDialog {
  std::optional<int64_t> editing;
  std::string name;
  album_filter::EditableFilter filter;
  std::string message;
  bool smart = false;
  bool add_selection = false;
  // Whether the stored filter may be written back: it was read, or the rules
  // or the match were edited. A rename alone keeps an unreadable stored text.
  bool write_filter = true;
};

void new_album_dialog(QuenloryApp& app, bool smart, bool add_selection);
void edit_album_dialog(QuenloryApp& app, int64_t album);
// True when the album was saved and the dialog closed.
bool submit(QuenloryApp& app, AlbumDialog& dialog);
// "Delete album" of the album tools.
void delete_album(QuenloryApp& app, int64_t album);

// The value field's hint of a rule row.
const char* value_hint(const album_filter::EditableRule& rule);
// A new field for a rule: the operator becomes "is" when the field lacks it.
void set_rule_field(album_filter::EditableRule& rule, const std::string& field);

void show_album_dialog(ImGuiContext* ctx, QuenloryApp& app, const Palette& p);
void album_tools(QuenloryApp& app, const Palette& p);

}  // namespace quenlory::album_ui
