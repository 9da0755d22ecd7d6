// A photo's pick flag and star rating, each stored with its revision and
// written to the photo's XMP sidecar.
#include "catalog/catalog.h"
#include "catalog/sql.h"

namespace quenlory {

Result<void, CatalogError> Catalog::set_flag(std::int64_t id, std::uint8_t flag) {
  if (flag > 2) return err(CatalogError::io("flag " + std::to_string(flag) + " is out of range"));
  const char* text = pick_flag_name(PickFlag(flag));
  CATALOG_CHECK(sql::exec(conn.get(), "UPDATE photo SET flag = ?1, rev = rev + 1 WHERE id = ?2",
                          {std::string(text), id}));
  return save_xmp(id, false);
}

Result<void, CatalogError> Catalog::set_rating(std::int64_t id, std::uint8_t rating) {
  if (rating > 5)
    return err(CatalogError::io("rating " + std::to_string(rating) + " is out of range"));
  CATALOG_CHECK(sql::exec(conn.get(), "UPDATE photo SET rating = ?1, rev = rev + 1 WHERE id = ?2",
                          {std::int64_t(rating), id}));
  return save_xmp(id, false);
}

}  // namespace quenlory
