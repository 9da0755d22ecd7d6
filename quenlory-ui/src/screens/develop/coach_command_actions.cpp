// The command box's actions: the step label and applying or dropping the
// typed command.
#include "ai/command.h"
#include "contract/utf8.h"
#include "ui/app/app.h"
#include "ui/kit/trimmed.h"
#include "ui/screens/develop/coach_command.h"

namespace quenlory::coach_command_ui {

// Carries out or drops the typed command, and builds its step label by cutting at whole
// characters: at most 48, including the "Command: " prefix.
std::string command_label(std::string_view text) {
  const std::string label = "Command: " + trimmed(std::string(text));
  size_t at = 0;
  for (int count = 0; count < 48 && at < label.size(); ++count) {
    char32_t c = 0;
    const size_t n = utf8_decode(label, at, c);
    // An undecodable byte counts as one character, so the loop still advances.
    at += n ? n : 1;
  }
  return label.substr(0, at);
}

bool submit(QuenloryApp& app) {
  std::string& text = app.develop.command_text;
  if (is_blank(text)) return false;
  auto understood = command::parse_command(text, app.recipe);
  if (!understood) return false;
  command::apply_understood(app.recipe, *understood);
  // The label reads the same string that is cleared next, so this order matters.
  app.mark_recipe_changed(command_label(text));
  text.clear();
  return true;
}

void cancel(QuenloryApp& app) { app.develop.command_text.clear(); }

}  // namespace quenlory::coach_command_ui
