// Smart-album filters between their stored JSON text and the album dialog's
// editable form; reading and writing go through the catalog's filter record.
#include "ui/dialogs/album_filter.h"

namespace quenlory::album_filter {

EditableFilter new_filter() { return {false, {{"rating", "atLeast", "3"}}}; }

EditableFilter read_editable(const std::optional<std::string>& stored) {
  if (!stored) return {};
  auto filter = smart::read_filter(*stored);
  if (!filter) return {};
  EditableFilter out;
  out.match_any = filter->match == "any";
  for (const auto& r : filter->rules)
    out.rules.push_back({r.field, r.op, smart::value_text(r.value)});
  return out;
}

std::optional<EditableFilter> load(const std::vector<AlbumInfo>& albums, std::int64_t id) {
  for (const auto& a : albums) {
    if (a.id == id) return read_editable(a.filter);
  }
  return std::nullopt;
}

smart::Filter to_filter(const EditableFilter& edit) {
  smart::Filter f;
  f.match = edit.match_any ? "any" : smart::all();
  for (const auto& r : edit.rules)
    f.rules.push_back({r.field, r.op, smart::parse_value(r.field, r.op, r.value)});
  return f;
}

std::string filter_json(const EditableFilter& edit) { return smart::write_filter(to_filter(edit)); }

}  // namespace quenlory::album_filter
