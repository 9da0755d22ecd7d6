// The smart-album filter as the album dialog edits it: the match-any flag and
// per rule the field, the operator and the value as typed text; loaded from
// an album's stored filter and turned back into its JSON text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog/albums.h"
#include "catalog/smart.h"

namespace quenlory::album_filter {

struct EditableRule {
  std::string field;
  std::string op;
  std::string value;  // as smart::value_text shows it
  bool operator==(const EditableRule&) const = default;
};

struct EditableFilter {
  bool match_any = false;
  std::vector<EditableRule> rules;
  bool operator==(const EditableFilter&) const = default;
};

// A new smart album's filter: rating is at least 3.
EditableFilter new_filter();

// The stored text read for editing: a filter that cannot be read opens as no
// rules and match "all". A manual album (no filter) gives the same.
EditableFilter read_editable(const std::optional<std::string>& stored);

// The album `id` of the list, or nothing when the list does not hold it.
std::optional<EditableFilter> load(const std::vector<AlbumInfo>& albums, std::int64_t id);

// The stored form, each value made by smart::parse_value from its text.
smart::Filter to_filter(const EditableFilter& edit);

// Compact JSON: {"match":"all","rules":[{"field":...,"op":...,"value":...}]}.
std::string filter_json(const EditableFilter& edit);

}  // namespace quenlory::album_filter
