// The rating keys' actions: flag, stars and the favourite mark of the
// rating targets, stored in the catalog (flag and stars also in sidecars).
#include "catalog/sql.h"
#include "ui/app/app.h"

namespace quenlory {

std::vector<int64_t> QuenloryApp::rating_targets() const {
  if (screen == kCompare) {
    if (active_photo) return {*active_photo};
    return {};
  }
  return selection();
}

void QuenloryApp::set_active_flag(uint8_t flag) {
  if (!catalog) return;
  for (int64_t id : rating_targets())
    if (auto done = catalog->set_flag(id, PickFlag(flag)); !done) status = done.error().text();
  refresh_query();
}

void QuenloryApp::set_active_rating(uint8_t stars) {
  if (!catalog) return;
  for (int64_t id : rating_targets())
    if (auto done = catalog->set_rating(id, stars); !done) status = done.error().text();
  refresh_query();
}

void QuenloryApp::toggle_active_favorite() {
  const Photo* active = active_record();
  if (!active || !catalog) return;
  const int64_t value = active->favorite ? 0 : 1;
  for (int64_t id : rating_targets())
    if (auto done =
            sql::exec(catalog->conn.get(),
                      "UPDATE photo SET favorite = ?1, rev = rev + 1 WHERE id = ?2", {value, id});
        !done)
      status = done.error().text();
  refresh_query();
}

}  // namespace quenlory
