// One window per catalog: a second launch hands its files to the running
// window over a Unix socket in the private folder and ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlory {

using PathResolver = std::function<std::optional<std::filesystem::path>(const std::string& line)>;

namespace instance {

// 64-bit FNV-1a of the bytes.
uint64_t fnv1a64(std::string_view bytes);

// "quenlory-<16 hex digits>.sock" for the catalog path as typed.
std::string socket_name(const std::filesystem::path& catalog);

enum class Launch {
  HandedOver,  // a running instance took the files: end the process
  Listening,   // this process is the instance and its listener runs
  Alone,       // no listener could be set up; go on as a window anyway
};

// Hands `files` to the instance on `catalog`, or becomes the instance and
// starts the detached listener thread. Problems are logged as warnings.
Launch hand_over_or_listen(const std::filesystem::path& catalog,
                           const std::vector<std::filesystem::path>& files, PathResolver resolve);

// The lines of a received message: split at line feeds, one carriage return
// before each dropped, no empty last line for a final line feed.
std::vector<std::string> split_message(std::string_view text);

// Appends to the open queue and sets the raise flag; any thread.
void deliver_paths(std::vector<std::filesystem::path> paths);

// Takes the queued paths (UI thread).
std::vector<std::filesystem::path> take_paths();

// Takes and clears the raise flag.
bool take_raise();

// Set once by the UI thread: asks the window for a repaint from any thread.
void set_repaint_hook(std::function<void()> hook);

}  // namespace instance
}  // namespace quenlory
