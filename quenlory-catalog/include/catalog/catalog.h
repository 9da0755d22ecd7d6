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

#include "catalog/albums.h"
#include "catalog/backup.h"
#include "catalog/duplicates.h"
#include "catalog/error.h"
#include "catalog/faces.h"
#include "catalog/import.h"
#include "catalog/marks.h"
#include "catalog/query.h"
#include "catalog/recipes.h"
#include "catalog/rename.h"
#include "catalog/stacks.h"
#include "catalog/trees.h"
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
  // Like get_recipe, but stored text that does not read is an io error
  // rather than the default recipe.
  Result<Recipe, CatalogError> read_stored_recipe(std::int64_t photo);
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

  // Files the user picked in the program's open-file dialogs: the only
  // outside paths a recipe may name as a picture, camera profile, LUT or sky.
  enum class PickedKind : std::uint8_t { Picture, Profile, Lut, Sky };
  struct PickedFiles {
    std::vector<std::filesystem::path> pictures;
    std::vector<std::filesystem::path> profiles;
    std::vector<std::filesystem::path> luts;
    std::vector<std::filesystem::path> skies;
  };
  Result<void, CatalogError> record_picked_file(PickedKind kind, const std::filesystem::path& path);
  // An unreadable record reads as none; never fails.
  PickedFiles picked_files();

  // Sidecars.
  struct XmpFields {
    std::filesystem::path path;
    XmpSidecar fields;
  };
  Result<std::optional<XmpFields>, CatalogError> xmp_fields(std::int64_t id);
  Result<void, CatalogError> save_xmp(std::int64_t id, bool force);

  // Albums: manual and smart albums and the album list with counts.
  Result<std::int64_t, CatalogError> create_album(const std::string& name,
                                                  const std::optional<std::string>& filter);
  // The ids really added, in the given order.
  Result<std::vector<std::int64_t>, CatalogError> add_to_album(
      std::int64_t album, const std::vector<std::int64_t>& photos);
  Result<void, CatalogError> set_album_filter(std::int64_t album, const std::string& filter);
  std::vector<AlbumInfo> albums();

  // Marks, texts and keywords (each raises rev and rewrites the sidecar), and the search text.
  Result<void, CatalogError> set_rating(std::int64_t id, std::uint8_t rating);
  Result<void, CatalogError> set_flag(std::int64_t id, PickFlag flag);
  Result<void, CatalogError> set_label(std::int64_t id, const std::string& label);
  Result<void, CatalogError> set_iptc(const std::vector<std::int64_t>& ids,
                                      const IptcFields& fields);
  Result<void, CatalogError> set_keywords(const std::vector<std::int64_t>& ids,
                                          const std::vector<std::string>& keywords);
  Result<void, CatalogError> reindex_text(const std::vector<std::int64_t>& ids);
  Result<void, CatalogError> metadata_changed(const std::vector<std::int64_t>& ids);

  // Trash, removal, deleting files and virtual copies.
  // The ids whose state changed.
  Result<std::vector<std::int64_t>, CatalogError> set_trashed(const std::vector<std::int64_t>& ids,
                                                              bool trashed);
  Result<std::vector<std::int64_t>, CatalogError> trashed_ids();
  Result<void, CatalogError> remove_from_catalog(const std::vector<std::int64_t>& ids);
  // Each file followed by its sidecar when that sidecar is its alone.
  Result<std::vector<std::filesystem::path>, CatalogError> disk_files(
      const std::vector<std::int64_t>& ids);
  // Moves the files to the system Trash, then removes the photos; the number of files moved.
  Result<std::uint64_t, CatalogError> delete_from_disk(const std::vector<std::int64_t>& ids);
  Result<std::int64_t, CatalogError> create_virtual_copy(std::int64_t id);

  // Folder and date trees of the sidebar.
  Result<std::vector<FolderTree>, CatalogError> folder_tree();
  Result<DayCounts, CatalogError> day_counts();

  // Renaming photo files with their sidecars and rows; never replaces a file.
  Result<void, CatalogError> rename_file(const std::filesystem::path& old_path,
                                         const std::filesystem::path& new_path);
  Result<std::vector<RenameStep>, CatalogError> batch_rename(
      const std::vector<std::pair<std::int64_t, std::string>>& names);

  // Backups in the "Backups" folder beside the catalog, and restore.
  Result<void, CatalogError> backup_to(const std::filesystem::path& dest);
  Result<std::filesystem::path, CatalogError> create_backup(const std::string& label);
  // Newest first; never fails.
  std::vector<BackupInfo> list_backups();
  std::string backup_every();
  Result<std::optional<std::filesystem::path>, CatalogError> auto_backup();
  // The path of the "before-restore" copy.
  Result<std::filesystem::path, CatalogError> restore_from(const std::filesystem::path& backup);

  // Faces, people and embeddings.
  Result<std::vector<std::int64_t>, CatalogError> save_faces(std::int64_t photo,
                                                             const std::vector<NewFace>& faces);
  std::vector<std::pair<std::int64_t, std::string>> photos_to_scan_for_faces();
  // The number of faces assigned.
  Result<std::uint64_t, CatalogError> group_faces();
  Result<std::optional<std::int64_t>, CatalogError> merge_people(
      const std::vector<std::int64_t>& ids);
  std::optional<FaceCover> person_cover(std::int64_t person);
  bool people_grouping();
  std::vector<PersonInfo> people();
  std::vector<std::pair<std::int64_t, std::vector<float>>> load_embeddings(
      const std::string& model);
  Result<void, CatalogError> store_embedding(std::int64_t photo, const std::string& model,
                                             const std::vector<float>& vector);

  // Duplicate detection.
  Result<std::vector<std::pair<std::int64_t, std::string>>, CatalogError> missing_dhash();
  Result<std::vector<DupGroup>, CatalogError> duplicate_groups();

  // Lightroom Classic catalog import (the .lrcat file is only read).
  Result<LightroomImportReport, CatalogError> import_lrcat(const std::filesystem::path& lrcat);

 private:
  Catalog(std::filesystem::path p, Connection c) : path(std::move(p)), conn(std::move(c)) {}
};

}  // namespace quenlory
