// The system's open, save and folder dialogs: zenity started with an
// argument list when it is installed; the application holds the function so
// that tests can answer in its place.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quenlory {

struct FileDialogRequest {
  enum class Kind : uint8_t { Open, Save, Folder };
  Kind kind = Kind::Open;
  std::string title;
  std::string proposed_name;                                 // save dialogs
  std::vector<std::pair<std::string, std::string>> filters;  // (name, extension)
  bool multiple = false;                                     // open and folder dialogs
};

// The chosen path, or none when the user cancelled.
using FileDialog = std::function<std::optional<std::filesystem::path>(const FileDialogRequest&)>;

namespace file_dialogs {

// zenity's argument list for the request (without the program name).
std::vector<std::string> zenity_arguments(const FileDialogRequest& request);
// Runs zenity and waits for it; none when it is missing or was cancelled.
std::optional<std::filesystem::path> run_zenity(const FileDialogRequest& request);
// Every chosen path, for a request that allows several.
std::optional<std::vector<std::filesystem::path>> run_zenity_paths(
    const FileDialogRequest& request);
// Whether zenity is on PATH.
bool zenity_available();

}  // namespace file_dialogs
}  // namespace quenlory
