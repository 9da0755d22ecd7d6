// Opening, submitting and deleting albums.
#include "ui/dialogs/albums/album_dialog.h"

#include <algorithm>

#include "catalog/smart.h"
#include "ui/app/app.h"

namespace quenlory::album_ui {
namespace {

// Text made up only of blanks gives an empty string, which submit() rejects as a name.
std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Runs one statement with an integer and an optional text; the error text or nothing.
std::optional<std::string> exec(sqlite3* db, const char* sql, int64_t id, const std::string* text) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    if (text) {
      // With a text, the statement must use ?1 for the text and ?2 for the id; without one the id
      // is ?1. SQLITE_TRANSIENT makes SQLite take its own copy of the text.
      sqlite3_bind_text(st, 1, text->c_str(), int(text->size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(st, 2, id);
    } else {
      sqlite3_bind_int64(st, 1, id);
    }
    rc = sqlite3_step(st);
  }
  // Also reached when the prepare failed; finalizing a null statement does nothing.
  sqlite3_finalize(st);
  if (rc == SQLITE_DONE) return std::nullopt;
  return CatalogError::sql(sqlite3_errmsg(db)).text();
}

}  // namespace

void new_album_dialog(QuenloryApp& app, bool smart, bool add_selection) {
  AlbumDialog d;
  d.smart = smart;
  d.name = smart ? "Smart Album" : "New Album";
  if (smart) d.filter = album_filter::new_filter();
  d.add_selection = add_selection;
  app.album_dialog = std::move(d);
}

// Fills the form from the loaded album list; an id not found there opens nothing. The presence of
// a filter is what makes an album smart.
void edit_album_dialog(QuenloryApp& app, int64_t album) {
  const auto it = std::find_if(app.albums.begin(), app.albums.end(),
                               [&](const AlbumInfo& a) { return a.id == album; });
  if (it == app.albums.end()) return;
  AlbumDialog d;
  d.editing = album;
  d.name = it->name;
  d.smart = it->filter.has_value();
  d.filter = album_filter::read_editable(it->filter);
  // A stored filter that cannot be read appears as an empty form. Leaving this off lets a rename
  // go through without replacing that filter; a change to the rules in the window turns it on.
  d.write_filter = !it->filter || bool(smart::read_filter(*it->filter));
  app.album_dialog = std::move(d);
}

// Returns true once the album is stored and shown. Otherwise the form stays usable, and for a bad
// name, a bad rule or a database error `message` holds the reason.
bool submit(QuenloryApp& app, AlbumDialog& d) {
  if (!app.catalog) return false;
  const std::string name = trimmed(d.name);
  if (name.empty()) {
    d.message = "Give the album a name.";
    return false;
  }
  std::optional<std::string> json;
  if (d.smart) {
    const smart::Filter f = album_filter::to_filter(d.filter);
    // The rules are checked before anything is written, so a bad rule leaves the album's name
    // unchanged too.
    if (auto bad = smart::validate(app.catalog->conn.get(), f)) {
      d.message = *bad;
      return false;
    }
    json = smart::write_filter(f);
  }
  int64_t id = 0;
  if (d.editing) {
    id = *d.editing;
    if (auto e =
            exec(app.catalog->conn.get(), "UPDATE album SET name = ?1 WHERE id = ?2", id, &name)) {
      d.message = *e;
      return false;
    }
    if (json && d.write_filter)
      if (auto r = app.catalog->set_album_filter(id, *json); !r) {
        d.message = r.error().text();
        return false;
      }
  } else {
    // A plain album passes no JSON, and that is what later marks it as not smart.
    auto made = app.catalog->create_album(name, json);
    if (!made) {
      d.message = made.error().text();
      return false;
    }
    id = *made;
  }
  // Smart albums get their photos from the rules, so the selection is added only to a new plain
  // album.
  if (!d.smart && !d.editing && d.add_selection) app.add_selection_to_album(id);
  app.query.scope = LibraryScope::album(id);
  app.refresh_query();
  return true;
}

void delete_album(QuenloryApp& app, int64_t album) {
  if (!app.catalog) return;
  sqlite3* db = app.catalog->conn.get();
  std::optional<std::string> e = exec(db, "DELETE FROM album WHERE id = ?1", album, nullptr);
  // A DELETE that matches no row still succeeds in SQL, so the row count is what reveals an
  // unknown id.
  if (!e && sqlite3_changes(db) == 0) e = "no such album";
  if (e) {
    app.status = "Delete album failed: " + *e;
    return;
  }
  // The view moves to all photos because the album it may have been showing no longer exists.
  app.query.scope = LibraryScope::of(LibraryScope::Kind::All);
  app.status = "Album deleted (photos stay in the library)";
  app.refresh_query();
}

const char* value_hint(const album_filter::EditableRule& r) {
  // The operator is tested before the fields because "between" needs two values whatever the field
  // is.
  if (r.op == "between") return "low, high";
  if (r.field == "flag") return "pick, reject, none";
  if (r.field == "edited" || r.field == "favorite") return "yes / no";
  if (r.field == "orientation") return "landscape, portrait, square";
  return "value (a, b = any of)";
}

// Keeps the operator when the new field supports it and falls back to "is" otherwise, so a rule
// does not carry over an operator its field lacks.
void set_rule_field(album_filter::EditableRule& r, const std::string& field) {
  r.field = field;
  const auto ops = smart::ops_for(field);
  if (std::find(ops.begin(), ops.end(), r.op) == ops.end()) r.op = "is";
}

}  // namespace quenlory::album_ui
