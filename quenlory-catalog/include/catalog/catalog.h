// Catalog: the handle on one catalog file and its one SQLite connection, with
// every catalog operation as a method. One thread uses a handle at a time.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unordered_set>

#include "catalog/error.h"
#include "catalog/import.h"
#include "catalog/query.h"
#include "catalog/recipes.h"
#include "catalog/stacks.h"
#include "catalog/xmp.h"
#include "contract/result.h"

namespace quenlory {

struct LightroomImportReport;  // catalog/lightroom/lrcat.h

struct ConnectionClose {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionClose>;

class Catalog {
 public:
  // Opens or creates the file (and its folders) and brings the schema up to date.
  static Result<Catalog, CatalogError> open(const std::filesystem::path& path);

  std::filesystem::path path;  // exactly as given to open
  Connection conn;

  // Photo records of the given ids (no keywords); missing ids give no record.
  Result<std::vector<Photo>, CatalogError> photos_by_ids(const std::vector<std::int64_t>& ids);

  // Import of the given files (no folder walk), in one transaction.
  Result<ImportReport, CatalogError> import_files(const std::vector<std::filesystem::path>& paths);
  // Path texts of all master photos.
  Result<std::unordered_set<std::string>, CatalogError> cataloged_paths();

  // The library query and the reads that refresh with it.
  Result<std::vector<Photo>, CatalogError> query_photos(const PhotoQuery& query);
  Result<LibraryCounts, CatalogError> counts();
  Result<std::vector<FolderCount>, CatalogError> folders();
  // The first column of a statement without parameters as texts; never fails.
  std::vector<std::string> distinct_values(const std::string& text);
  ExposureBounds exposure_bounds();

  // Recipe store. A save without a label leaves no history row (undo, redo).
  Result<Recipe, CatalogError> get_recipe(std::int64_t photo);
  Result<void, CatalogError> set_recipe(std::int64_t photo, const Recipe& recipe,
                                        const std::optional<std::string>& label);
  // Newest first, at most 100.
  Result<std::vector<HistoryEntry>, CatalogError> history(std::int64_t photo);
  Result<std::int64_t, CatalogError> save_snapshot(std::int64_t photo, const std::string& name,
                                                   const Recipe& recipe);
  // Newest first, all of them.
  Result<std::vector<SnapshotEntry>, CatalogError> snapshots(std::int64_t photo);

  // Stacks.
  Result<std::vector<StackMember>, CatalogError> stack_photos(const std::vector<std::int64_t>& ids);
  Result<std::vector<StackMember>, CatalogError> unstack(const std::vector<std::int64_t>& ids);
  Result<void, CatalogError> restore_stacks(const std::vector<StackMember>& members);
  std::int64_t stack_size(std::int64_t stack);
  // Runs inside the caller's transaction.
  Result<void, CatalogError> repair_stacks(const std::vector<std::int64_t>& stacks);

  // Catalog switches, read afresh on every call; never fail.
  bool mcp_enabled();
  bool xmp_sidecars_enabled();

  // Sidecars.
  struct XmpFields {
    std::filesystem::path path;
    XmpSidecar fields;
  };
  Result<std::optional<XmpFields>, CatalogError> xmp_fields(std::int64_t id);
  Result<void, CatalogError> save_xmp(std::int64_t id, bool force);

  // Lightroom Classic catalog import (the .lrcat file is only read).
  Result<LightroomImportReport, CatalogError> import_lrcat(const std::filesystem::path& lrcat);

 private:
  Catalog(std::filesystem::path p, Connection c) : path(std::move(p)), conn(std::move(c)) {}
};

}  // namespace quenlory
