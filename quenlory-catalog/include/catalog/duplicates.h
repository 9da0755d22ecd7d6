// Duplicate detection: byte-identical files and look-alike pictures among the
// master photos, and the member of a group to keep.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quenlory {

struct DupRow {
  std::int64_t id = 0;
  std::string path;
  bool is_raw = false;
  bool is_video = false;
  std::string hash;
  std::optional<std::string> dhash;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int64_t bytes = 0;
  bool edited = false;
  std::int64_t rating = 0;
  bool favorite = false;
  std::int64_t added = 0;
  std::optional<std::int64_t> stack;
};

struct DupGroup {
  std::vector<std::int64_t> ids;
  std::int64_t best = 0;
  bool near = false;  // false: same bytes; true: look alike
  bool operator==(const DupGroup&) const = default;
};

namespace dups {

bool same_bytes(const std::filesystem::path& a, const std::filesystem::path& b);
// The id of the row to keep; 0 for none.
std::int64_t best(const std::vector<std::reference_wrapper<const DupRow>>& rows);
// The groups of the candidates (master photos in id order): byte-identical
// ones first, then look-alike ones.
std::vector<DupGroup> group(const std::vector<DupRow>& rows);

}  // namespace dups
}  // namespace quenlory
