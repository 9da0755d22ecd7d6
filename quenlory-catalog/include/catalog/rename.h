// Name templates: a template such as "{date}_{camera}_{seq:3}" and one photo
// give a file base name; any text can be made safe as a file name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "contract/api.h"
#include "contract/result.h"

namespace quenlory {

// One performed rename of a photo file, for undo.
struct RenameStep {
  std::filesystem::path old_path;
  std::filesystem::path new_path;
  bool operator==(const RenameStep&) const = default;
};

}  // namespace quenlory

namespace quenlory::rename {

// The base name, without extension, of the photo at `index` (0-based) among
// the photos being named, or the message shown to the user.
Result<std::string, std::string> expand_name(std::string_view pattern, const Photo& photo,
                                             uint64_t index);

// Forbidden characters and controls become '-', white space runs one blank,
// trailing dots and blanks go; leading dots stay. May be empty.
std::string safe_name(std::string_view text);

}  // namespace quenlory::rename
