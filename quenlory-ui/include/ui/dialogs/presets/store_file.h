// Whole-file stores beside the catalog: reading a store's text, putting an
// unreadable file aside before it is replaced, and writing through a
// temporary file that is renamed into place.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "contract/result.h"

namespace quenlory::store_file {

// The file's bytes, or the system's error text.
Result<std::string, std::string> read_text(const std::filesystem::path& path);

// Renames `path` to "{path}.unreadable", then "{path}.unreadable-2", -3, ...,
// never replacing an earlier one. Gives the name it now has, or the
// system's error text.
Result<std::filesystem::path, std::string> set_aside(const std::filesystem::path& path);

// Creates the parent folders, writes `text` to `tmp` and renames it onto
// `path`. On failure the old file stays; a temporary file left by a failed
// rename is removed.
Result<void, std::string> write_replacing(const std::filesystem::path& path,
                                          const std::filesystem::path& tmp,
                                          const std::string& text);

// What a store remembers of its file between reads and writes.
struct FileState {
  // The file existed but could not be read; it is put aside before the
  // first write.
  bool unreadable = false;
};

// A list read once from its file: empty when the file is missing or does
// not read, with the state that remembers an existing file failed.
template <typename T>
struct Loaded {
  std::vector<T> items;
  FileState state;
};

template <typename T, typename Read>
Loaded<T> load(const std::filesystem::path& path, Read read) {
  Loaded<T> out;
  auto text = read_text(path);
  if (!text) {
    std::error_code ec;
    out.state.unreadable = std::filesystem::exists(path, ec);
    return out;
  }
  if (auto list = read(*text))
    out.items = std::move(*list);
  else
    out.state.unreadable = true;
  return out;
}

// Writes a store's text: puts an unreadable old file aside first (once),
// then writes through `tmp`. On success gives the set-aside name when one
// was made. Setting aside that fails writes nothing.
Result<std::optional<std::filesystem::path>, std::string> save(FileState& state,
                                                               const std::filesystem::path& path,
                                                               const std::filesystem::path& tmp,
                                                               const std::string& text);

}  // namespace quenlory::store_file
