// Dialogs that choose several files or folders (the import sheet's), through
// the system's dialogs of file_dialogs.h; tests answer them through the seam.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quenlory::file_dialog {

struct Ask {
  bool folders = false;
  bool multiple = false;
  std::string title;  // empty: zenity's own
};

// The chosen paths; none when cancelled or when no dialog program exists.
using Answer = std::optional<std::vector<std::filesystem::path>>;
Answer choose(const Ask& ask);
// Whether a dialog can be shown; without one, screens offer a path field.
bool available();

// Replaces the dialog program (tests); an empty function restores it.
void set_seam(std::function<Answer(const Ask&)> seam);

}  // namespace quenlory::file_dialog
