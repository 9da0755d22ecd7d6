// The photo column list every photo read selects, the row mapper into Photo,
// the text forms of PhotoKind and PickFlag, and attaching keyword names.
#pragma once

#include <string_view>
#include <vector>

#include "catalog/error.h"
#include "catalog/sql.h"
#include "contract/api.h"
#include "contract/result.h"

namespace quenlory {

// The 36 columns of table photo (alias p) in the order photo_row reads them.
inline constexpr std::string_view kPhotoColumns =
    "p.id, p.path, p.name, p.ext, p.folder, p.kind, p.width, p.height, p.orientation, p.bytes, "
    "p.mtime, p.taken, p.day, p.added, p.camera, p.lens, p.iso, p.aperture, p.shutter, p.focal, "
    "p.rating, p.flag, p.label, p.favorite, p.title, p.caption, p.creator, p.copyright, p.edited, "
    "p.rev, p.recipe_rev, p.copy_of, p.copy_name, p.stack, p.missing, p.trashed";

// Exactly "raw" and "video" name their kinds; every other text is Image.
PhotoKind photo_kind_from_text(std::string_view text);
// Exactly "pick" and "reject" name their flags; every other text is None.
PickFlag pick_flag_from_text(std::string_view text);

// One result row; integers are narrowed by keeping their low bits.
Result<Photo, CatalogError> photo_row(const sql::Stmt& row);
// Every row of the statement, or the first error (no partial list).
Result<std::vector<Photo>, CatalogError> collect_photos(sql::Stmt& st);
// Fills each record's keywords with the names linked to its id.
Result<void, CatalogError> attach_keywords(sqlite3* db, std::vector<Photo>& photos);

}  // namespace quenlory
