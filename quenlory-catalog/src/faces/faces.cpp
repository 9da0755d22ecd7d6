// Faces on photos and the mark of a scanned photo, the incremental grouping
// of face vectors into people, merging people, the people list with its cover
// faces, and embedding vectors per photo and model.
#include <cmath>

#include "catalog/catalog.h"
#include "catalog/sql.h"
#include "contract/json.h"

namespace quenlory {

namespace {

constexpr const char* kFaceModel = "faces-yunet-sface";
constexpr float kJoinScore = 0.45f;

struct FaceRow {
  std::int64_t id = 0;
  std::int64_t photo = 0;
  std::optional<std::int64_t> person;
  std::vector<float> vector;
};

void add_to_group(std::vector<faces::Group>& groups, std::int64_t person, const FaceRow& face) {
  faces::Group* g = nullptr;
  for (auto& candidate : groups) {
    if (candidate.person == person) {
      g = &candidate;
      break;
    }
  }
  if (!g) {
    groups.push_back({std::vector<float>(face.vector.size(), 0.0f), {}, person});
    g = &groups.back();
  }
  const size_t n = std::min(g->sum.size(), face.vector.size());
  for (size_t i = 0; i < n; ++i) g->sum[i] += face.vector[i];
  g->photos.push_back(face.photo);
}

float score(const std::vector<float>& face, const std::vector<float>& sum) {
  float dot = 0.0f, norm = 0.0f;
  for (size_t i = 0; i < sum.size(); ++i) {
    dot += face[i] * sum[i];
    norm += sum[i] * sum[i];
  }
  return dot / std::max(std::sqrt(norm), 1e-9f);
}

}  // namespace

namespace faces {

std::string box_json(const std::array<float, 4>& bbox) {
  std::string out = "[";
  for (size_t i = 0; i < 4; ++i) {
    if (i) out += ',';
    const float v = bbox[i];
    if (!std::isfinite(v)) {
      out += "null";
      continue;
    }
    const float rounded = std::round(v * 100000.0f) / 100000.0f;
    out += json_float32_text(rounded, kJsonFloat);
  }
  return out + "]";
}

}  // namespace faces

Result<std::vector<std::int64_t>, CatalogError> Catalog::save_faces(
    std::int64_t photo, const std::vector<NewFace>& found) {
  sqlite3* db = conn.get();
  CATALOG_CHECK(sql::exec(db, "DELETE FROM face WHERE photo = ?1", {photo}));
  CATALOG_TRY(insert, sql::Stmt::compile(db,
                                         "INSERT INTO face(photo, person, box, vector) VALUES "
                                         "(?1, NULL, ?2, ?3)"));
  std::vector<std::int64_t> ids;
  for (const auto& f : found) {
    const sql::Value v[] = {photo, faces::box_json(f.bbox), sql::blob_from_floats(f.vector)};
    CATALOG_CHECK(insert.run(v));
    ids.push_back(sqlite3_last_insert_rowid(db));
  }
  const float count = static_cast<float>(found.size());
  CATALOG_CHECK(sql::exec(
      db,
      "INSERT OR REPLACE INTO embedding(photo, model, rev, vector) VALUES (?1, "
      "?2, 1, ?3)",
      {photo, std::string(kFaceModel), sql::blob_from_floats(std::span<const float>(&count, 1))}));
  return ids;
}

std::vector<std::pair<std::int64_t, std::string>> Catalog::photos_to_scan_for_faces() {
  std::vector<std::pair<std::int64_t, std::string>> out;
  const sql::Value v[] = {std::string(kFaceModel)};
  auto st = sql::Stmt::prepare(conn.get(),
                               "SELECT id, path FROM photo WHERE kind <> 'video' AND missing = 0 "
                               "AND trashed = 0 AND NOT EXISTS (SELECT 1 FROM embedding e WHERE "
                               "e.photo = photo.id AND e.model = ?1) ORDER BY id DESC",
                               v);
  if (!st) return out;
  while (true) {
    auto row = st->step();
    if (!row || !*row) break;
    auto id = st->int64(0);
    auto path_text = st->text(1);
    if (id && path_text) out.emplace_back(*id, std::move(path_text).value());
  }
  return out;
}

Result<std::uint64_t, CatalogError> Catalog::group_faces() {
  sqlite3* db = conn.get();
  std::vector<FaceRow> rows;
  {
    CATALOG_TRY(st, sql::Stmt::prepare(db,
                                       "SELECT id, photo, person, vector FROM face WHERE vector "
                                       "IS NOT NULL AND hidden = 0 ORDER BY id"));
    while (true) {
      CATALOG_TRY(more, st.step());
      if (!more) break;
      auto id = st.int64(0);
      auto photo = st.int64(1);
      auto person = st.opt_int64(2);
      auto blob = st.blob(3);
      if (!id || !photo || !person || !blob) continue;
      rows.push_back({*id, *photo, *person, sql::floats_from_blob(*blob)});
    }
  }
  std::vector<faces::Group> groups;
  for (const auto& f : rows) {
    if (f.person) add_to_group(groups, *f.person, f);
  }
  CATALOG_TRY(assign, sql::Stmt::compile(db, "UPDATE face SET person = ?1 WHERE id = ?2"));
  std::uint64_t count = 0;
  for (const auto& f : rows) {
    if (f.person) continue;
    const faces::Group* best = nullptr;
    float best_score = 0.0f;
    for (const auto& g : groups) {
      if (g.sum.size() != f.vector.size()) continue;
      if (std::find(g.photos.begin(), g.photos.end(), f.photo) != g.photos.end()) continue;
      const float s = score(f.vector, g.sum);
      if (s > kJoinScore && (!best || s >= best_score)) {
        best = &g;
        best_score = s;
      }
    }
    std::int64_t person = 0;
    if (best) {
      person = best->person;
    } else {
      CATALOG_CHECK(sql::exec(db, "INSERT INTO person(name) VALUES ('')"));
      person = sqlite3_last_insert_rowid(db);
    }
    const sql::Value v[] = {person, f.id};
    CATALOG_CHECK(assign.run(v));
    add_to_group(groups, person, f);
    ++count;
  }
  return count;
}

Result<std::optional<std::int64_t>, CatalogError> Catalog::merge_people(
    const std::vector<std::int64_t>& ids) {
  using Out = std::optional<std::int64_t>;
  if (ids.size() < 2) return Out();
  sqlite3* db = conn.get();
  CATALOG_TRY(tx, sql::Transaction::begin(db));
  std::int64_t keep = ids.front();
  for (auto id : ids) {
    const sql::Value v[] = {id};
    auto st = sql::Stmt::prepare(db, "SELECT name FROM person WHERE id = ?1", v);
    if (!st) continue;
    auto row = st->step();
    if (!row || !*row) continue;
    auto name = st->text(0);
    if (name && !name->empty()) {
      keep = id;
      break;
    }
  }
  for (auto id : ids) {
    if (id == keep) continue;
    CATALOG_CHECK(sql::exec(db, "UPDATE face SET person = ?1 WHERE person = ?2", {keep, id}));
    CATALOG_CHECK(sql::exec(db, "DELETE FROM person WHERE id = ?1", {id}));
  }
  CATALOG_CHECK(tx.commit());
  return Out(keep);
}

std::optional<FaceCover> Catalog::person_cover(std::int64_t person) {
  const sql::Value v[] = {person};
  auto st = sql::Stmt::prepare(conn.get(),
                               "SELECT f.photo, p.path, f.box FROM face f JOIN photo p ON p.id = "
                               "f.photo WHERE f.person = ?1 AND f.hidden = 0 AND p.trashed = 0 "
                               "ORDER BY json_extract(f.box, '$[2]') * json_extract(f.box, '$[3]') "
                               "DESC LIMIT 1",
                               v);
  if (!st) return std::nullopt;
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  auto photo = st->int64(0);
  auto photo_path = st->text(1);
  auto box = st->text(2);
  if (!photo || !photo_path || !box) return std::nullopt;
  auto parsed = parse_json(*box);
  if (!parsed) return std::nullopt;
  const auto* a = parsed->as_array();
  if (!a || a->size() != 4) return std::nullopt;
  FaceCover out{*photo, std::move(photo_path).value(), {}};
  for (size_t i = 0; i < 4; ++i) {
    auto x = (*a)[i].as_f64();
    if (!(*a)[i].is_number() || !x) return std::nullopt;
    out.bbox[i] = static_cast<float>(*x);
  }
  return out;
}

bool Catalog::people_grouping() {
  auto st = sql::Stmt::prepare(conn.get(), "SELECT value FROM meta WHERE key = 'people'");
  if (!st) return false;
  auto row = st->step();
  if (!row || !*row) return false;
  auto v = st->text(0);
  return v && *v == "1";
}

std::vector<PersonInfo> Catalog::people() {
  std::vector<PersonInfo> out;
  auto st = sql::Stmt::prepare(conn.get(),
                               "SELECT pe.id, pe.name, COUNT(DISTINCT f.photo), MIN(f.photo) FROM "
                               "person pe JOIN face f ON f.person = pe.id JOIN photo p ON p.id = "
                               "f.photo WHERE f.hidden = 0 AND p.trashed = 0 GROUP BY pe.id "
                               "ORDER BY 3 DESC, pe.name = '', pe.id");
  if (!st) return out;
  while (true) {
    auto row = st->step();
    if (!row || !*row) break;
    auto id = st->int64(0);
    auto name = st->text(1);
    auto n = st->int64(2);
    auto first = st->opt_int64(3);
    if (!id || !name || !n || !first) continue;
    out.push_back({*id, std::move(name).value(), *n, *first});
  }
  return out;
}

std::vector<std::pair<std::int64_t, std::vector<float>>> Catalog::load_embeddings(
    const std::string& model) {
  std::vector<std::pair<std::int64_t, std::vector<float>>> out;
  const sql::Value v[] = {model};
  auto st =
      sql::Stmt::prepare(conn.get(), "SELECT photo, vector FROM embedding WHERE model = ?1", v);
  if (!st) return out;
  while (true) {
    auto row = st->step();
    if (!row || !*row) break;
    auto photo = st->int64(0);
    auto blob = st->blob(1);
    if (photo && blob) out.emplace_back(*photo, sql::floats_from_blob(*blob));
  }
  return out;
}

Result<void, CatalogError> Catalog::store_embedding(std::int64_t photo, const std::string& model,
                                                    const std::vector<float>& vector) {
  return sql::exec(conn.get(),
                   "INSERT OR REPLACE INTO embedding(photo, model, rev, vector) VALUES (?1, ?2, 1, "
                   "?3)",
                   {photo, model, sql::blob_from_floats(vector)});
}

}  // namespace quenlory
