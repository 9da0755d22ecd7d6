// The library query: scope, filters, free text, sort and stack mode, and the
// records of the small library reads that refresh with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "contract/api.h"

namespace quenlory {

struct LibraryScope {
  enum class Kind {
    All,
    Recent,
    LastImport,
    Favorites,
    Edited,
    OnThisDay,
    Trash,
    Folder,
    Album,
    Person,
    Date
  };
  Kind kind = Kind::All;
  std::string text;         // Folder: the path; Date: a day, month or year, or empty for undated
  bool subfolders = false;  // Folder
  std::int64_t id = 0;      // Album or Person

  static LibraryScope of(Kind k) { return {k, {}, false, 0}; }
  static LibraryScope folder(std::string path, bool with_subfolders) {
    return {Kind::Folder, std::move(path), with_subfolders, 0};
  }
  static LibraryScope album(std::int64_t id) { return {Kind::Album, {}, false, id}; }
  static LibraryScope person(std::int64_t id) { return {Kind::Person, {}, false, id}; }
  static LibraryScope date(std::string prefix) { return {Kind::Date, std::move(prefix), false, 0}; }
};

enum class PhotoSort { Taken, Added, Name, Rating, Edited };

using Range = std::pair<double, double>;  // low, high; not reordered

struct PhotoQuery {
  LibraryScope scope;
  std::string text;
  std::optional<PickFlag> flag;
  std::uint8_t min_rating = 0;
  bool unrated_only = false;
  std::optional<std::string> label;
  bool edited_only = false;
  std::optional<std::string> camera;
  std::optional<std::string> lens;
  std::optional<std::string> keyword;
  std::optional<std::string> day;
  std::optional<Range> iso;
  std::optional<Range> aperture;
  std::optional<Range> focal;
  PhotoSort sort = PhotoSort::Taken;
  bool descending = false;
  bool expand_stacks = false;
};

struct LibraryCounts {
  std::int64_t all = 0;
  std::int64_t recent = 0;
  std::int64_t last_import = 0;
  std::int64_t favorites = 0;
  std::int64_t edited = 0;
  std::int64_t on_this_day = 0;
  std::int64_t trash = 0;
  bool operator==(const LibraryCounts&) const = default;
};

struct FolderCount {
  std::string path;
  std::string name;  // the last component, or the whole text when it has none
  std::int64_t count = 0;
  bool operator==(const FolderCount&) const = default;
};

struct ExposureBounds {
  std::optional<Range> iso;
  std::optional<Range> aperture;
  std::optional<Range> focal;
};

}  // namespace quenlory
