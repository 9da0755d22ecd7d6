// One entry of the album list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quenlory {

struct AlbumInfo {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> filter;  // smart albums only
  std::int64_t count = 0;
  bool operator==(const AlbumInfo&) const = default;
};

}  // namespace quenlory
