// Catalog helpers shared by the command line and the agent server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/query.h"
#include "contract/api.h"
#include "contract/result.h"

namespace quenlory {

// Scope all photos, capture time ascending, stacks collapsed: the query of
// `cli list` and the agent tools.
PhotoQuery agent_query();

// The display text of a catalog error.
std::string catalog_error_text(const CatalogError& e);

// The photo with this id, or "no photo with id {}" / the catalog's text.
Result<Photo, std::string> photo_by_id(Catalog& catalog, int64_t id);

// Every importable file at or below `root`: regular files whose name does not
// start with "." and whose extension is a photo kind; links below the root
// are not followed and unreadable folders are skipped.
std::vector<std::filesystem::path> import_walk(const std::filesystem::path& root);

// Registers `folder` (canonical when possible) as an import root and imports
// the files below it.
Result<ImportReport, CatalogError> import_folder(Catalog& catalog,
                                                 const std::filesystem::path& folder);

}  // namespace quenlory
