// Readers of a Lightroom Classic catalog (an SQLite file opened read-only):
// images with their marks, texts and develop settings, keywords, and
// collections turned into albums; and the report of one import.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/error.h"
#include "contract/result.h"

namespace quenlory {

class Catalog;

// Counts and notes of one Lightroom catalog import.
struct LightroomImportReport {
  std::vector<std::string> notes;  // "name (count)", by name
  std::uint64_t photos = 0;
  std::uint64_t edits = 0;
  std::uint64_t missing = 0;
  std::uint64_t keyword_tags = 0;
  std::uint64_t albums = 0;

  std::string summary() const;
};

namespace lightroom::lrcat {

inline constexpr std::string_view kNotACatalog =
    "This is not a Lightroom Classic catalog. Choose a file that ends in .lrcat.";
// Most output a develop-settings blob may inflate to.
inline constexpr size_t kMaxInflated = size_t{64} << 20;

struct LrImage {
  std::int64_t id_local = 0;
  std::filesystem::path path;
  // The root folder is not absolute, or the folder path or file name would
  // leave it: the image counts as missing and is never looked up.
  bool outside_root = false;
  std::int64_t rating = 0;  // 0..5
  std::int64_t pick = 0;    // below 0 rejected, 0 none, above 0 picked
  std::string label;        // lower case, empty when none
  std::optional<std::string> settings;
  std::optional<std::string> caption;
  std::optional<std::string> copyright;
  std::optional<std::string> creator;
};

using KeywordsByImage = std::unordered_map<std::int64_t, std::vector<std::string>>;
using Notes = std::map<std::string, std::uint64_t>;

// Whether the file has a schema object of that name; false on any failure.
bool has(sqlite3* db, const std::string& name);
// The same check that tells a failed query apart: busy and locked files give
// SQLite's error.
Result<bool, CatalogError> check_table(sqlite3* db, const std::string& name);

Result<std::vector<LrImage>, CatalogError> read_images(sqlite3* db);
Result<KeywordsByImage, CatalogError> read_keywords(sqlite3* db);
// Plain collections become (or fill) albums of the catalog; the album count.
Result<std::uint64_t, CatalogError> import_collections(
    sqlite3* db, Catalog& catalog, const std::unordered_map<std::int64_t, std::int64_t>& photo_ids,
    Notes& notes);
void note(Notes& notes, const std::string& name);

// The develop settings of a blob: a zlib stream after a four-byte prefix or
// from the first byte, else the bytes as text.
std::string settings_from_blob(std::string_view bytes);
// A zlib stream inflated whole and valid UTF-8; none past `limit` bytes.
std::optional<std::string> inflate_text(std::string_view bytes, size_t limit = kMaxInflated);

}  // namespace lightroom::lrcat
}  // namespace quenlory
