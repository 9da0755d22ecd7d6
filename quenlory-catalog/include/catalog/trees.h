// The sidebar's folder tree under the import roots and its year, month and
// day tree, with photo counts.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quenlory {

struct FolderTree {
  std::string path;
  std::string name;
  std::vector<FolderTree> children;
  std::int64_t count = 0;  // this folder and every folder below it
  bool operator==(const FolderTree&) const = default;
};

struct DateNode {
  std::string key;    // "2024", "2024-05" or the day text
  std::string label;  // "2024", "May" or "May 3"
  std::int64_t count = 0;
  std::vector<DateNode> children;
  bool operator==(const DateNode&) const = default;
};

struct DayCounts {
  std::vector<std::pair<std::string, std::int64_t>> days;  // newest first
  std::int64_t undated = 0;
};

namespace tree {

std::vector<FolderTree> build_folder_tree(
    const std::vector<std::string>& roots,
    const std::vector<std::pair<std::string, std::int64_t>>& folders);
std::vector<DateNode> build_date_tree(
    const std::vector<std::pair<std::string, std::int64_t>>& days);
// Names compared after full lower-casing, stably, at every level.
void sort(std::vector<FolderTree>& nodes);

}  // namespace tree
}  // namespace quenlory
