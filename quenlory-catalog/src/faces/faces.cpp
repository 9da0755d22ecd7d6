// Faces on photos and the mark of a scanned photo, the incremental grouping
// of face vectors into people, merging people, the people list with its cover
// faces, and embedding vectors per photo and model.
#include <cmath>
#include <unordered_map>

#include "catalog/catalog.h"
#include "catalog/sql.h"
#include "contract/json.h"

namespace quenlory {

namespace {

// Stores detected faces, sorts them into people by vector similarity, and reads people and
// embeddings back from the database. save_faces replaces a photo's faces, leaves them without a
// person and writes a mark row that takes the photo off the scan list. group_faces later fills in
// the person column, which merging, the cover choice and the people list all work from. The list
// readers end early on a database error without reporting it, while the writing methods return the
// error.
constexpr const char* kFaceModel = "faces-yunet-sface";
// A face joins a group only with a score strictly above this. The score is the dot product with
// the group's sum divided by the sum's norm: face (0.6, 0.8) against sum (2, 0) gives 1.2 / 2 =
// 0.6 and joins.
constexpr float kJoinScore = 0.45f;

struct FaceRow {
  std::int64_t id = 0;
  std::int64_t photo = 0;
  // Holds what the table had at load time. A new assignment goes to the table and to Groups, not
  // back into this row.
  std::optional<std::int64_t> person;
  std::vector<float> vector;
};

// The groups of one run, with what the scores need kept beside them: each
// group's norm and the groups that already hold a face of each photo.
struct Groups {
  // Positions in this list index norms and are stored in by_photo, so groups are only appended,
  // not removed or reordered.
  std::vector<faces::Group> list;
  std::vector<float> norms;
  // Photo id to positions in list. A position can occur twice when two faces of one photo were
  // already stored with the same person.
  std::unordered_map<std::int64_t, std::vector<size_t>> by_photo;

  // Adds a face to the person's group, creating the group on first sight. Sum, norm and by_photo
  // change together, because scoring the next face reads all three.
  void add(std::int64_t person, const FaceRow& face) {
    size_t at = list.size();
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].person == person) {
        at = i;
        break;
      }
    }
    if (at == list.size()) {
      // The first face fixes the vector length of the group; group_faces later offers the group
      // only to faces of that same length.
      list.push_back({std::vector<float>(face.vector.size(), 0.0f), {}, person});
      norms.push_back(0.0f);
    }
    auto& g = list[at];
    // Stored faces of one person may differ in vector length, so the shorter one bounds the loop.
    const size_t n = std::min(g.sum.size(), face.vector.size());
    for (size_t i = 0; i < n; ++i) g.sum[i] += face.vector[i];
    g.photos.push_back(face.photo);
    // Taken afresh from the whole sum, so the norm matches it after each face: sum (3, 4) gives 9
    // + 16 = 25 and norm 5.
    float sq = 0.0f;
    for (float v : g.sum) sq += v * v;
    norms[at] = std::sqrt(sq);
    by_photo[face.photo].push_back(at);
  }
};

// Dot products of one face with four groups at once: each sum is still taken
// in index order, the four chains only run side by side.
void dot4(const std::vector<float>& f, const float* s0, const float* s1, const float* s2,
          const float* s3, float out[4]) {
  float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
  // Each group sum must hold at least f.size() floats; the length check on the candidates in
  // group_faces ensures it.
  for (size_t i = 0; i < f.size(); ++i) {
    const float x = f[i];
    a0 += x * s0[i];
    a1 += x * s1[i];
    a2 += x * s2[i];
    a3 += x * s3[i];
  }
  out[0] = a0, out[1] = a1, out[2] = a2, out[3] = a3;
}

// Scores the up to three candidates left after the blocks of four, under the same length rule as
// dot4.
float dot(const std::vector<float>& f, const float* s) {
  float a = 0.0f;
  for (size_t i = 0; i < f.size(); ++i) a += f[i] * s[i];
  return a;
}

}  // namespace

namespace faces {

// Writes the four numbers as a JSON array. person_cover depends on this shape: it multiplies
// elements 2 and 3 in SQL and accepts exactly four numbers.
std::string box_json(const std::array<float, 4>& bbox) {
  std::string out = "[";
  for (size_t i = 0; i < 4; ++i) {
    if (i) out += ',';
    const float v = bbox[i];
    // JSON has no NaN or infinity. A null written here makes person_cover refuse the box.
    if (!std::isfinite(v)) {
      out += "null";
      continue;
    }
    // Keeps five decimals: 0.123456 is scaled to 12345.6, rounded to 12346 and stored as 0.12346.
    const float rounded = std::round(v * 100000.0f) / 100000.0f;
    out += json_float32_text(rounded, kJsonFloat);
  }
  return out + "]";
}

}  // namespace faces

// Returns the new face ids in the order of found. Deleting the old rows also drops the people they
// were assigned to; the new rows start with a NULL person, which is what group_faces looks for.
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
  // The scan mark is an embedding row whose one-float vector is the number of faces. It is written
  // after all inserts have succeeded, and also for zero faces, so that a photo without faces is
  // not scanned again.
  const float count = static_cast<float>(found.size());
  CATALOG_CHECK(sql::exec(
      db,
      "INSERT OR REPLACE INTO embedding(photo, model, rev, vector) VALUES (?1, "
      "?2, 1, ?3)",
      {photo, std::string(kFaceModel), sql::blob_from_floats(std::span<const float>(&count, 1))}));
  return ids;
}

// An empty list can mean that nothing is left to scan or that the query failed.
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

// Open faces are scored in id order against the groups as they stand at that moment. Each
// assignment shifts a group's sum, so the order of the rows affects the result. Returns how many
// faces got a person in this run.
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
      // This tests whether the columns could be read. A NULL person passes and arrives as an empty
      // inner value.
      if (!id || !photo || !person || !blob) continue;
      rows.push_back({*id, *photo, *person, sql::floats_from_blob(*blob)});
    }
  }
  Groups groups;
  // All assigned faces go in before any open one is scored, so an open face with a low id can
  // still join a person whose faces have higher ids.
  for (const auto& f : rows) {
    if (f.person) groups.add(*f.person, f);
  }
  CATALOG_TRY(assign, sql::Stmt::compile(db, "UPDATE face SET person = ?1 WHERE id = ?2"));
  // One write transaction instead of one commit per face; a failing
  // statement still keeps the assignments made before it, committed here.
  CATALOG_TRY(tx, sql::Transaction::begin(db));
  std::uint64_t count = 0;
  // The lambda keeps the early returns of the checks inside it, so control still reaches the
  // commit below.
  auto run = [&]() -> Result<void, CatalogError> {
    std::vector<size_t> cands;
    std::vector<float> scores;
    for (const auto& f : rows) {
      if (f.person) continue;
      // Candidates in list order: same vector length, no face of this photo yet.
      cands.clear();
      // Looked up again for each face, because groups.add may insert into by_photo and invalidate
      // the iterator.
      const auto held = groups.by_photo.find(f.photo);
      for (size_t g = 0; g < groups.list.size(); ++g) {
        if (groups.list[g].sum.size() != f.vector.size()) continue;
        // Two open faces of one photo therefore end up with different people, also when the group
        // took the first one earlier in this loop.
        if (held != groups.by_photo.end() &&
            std::find(held->second.begin(), held->second.end(), g) != held->second.end())
          continue;
        cands.push_back(g);
      }
      // scores runs parallel to cands: entry c belongs to group cands[c], not to group c.
      scores.assign(cands.size(), 0.0f);
      size_t k = 0;
      // With 10 candidates the blocks cover 0 to 3 and 4 to 7, and the loop after this one takes 8
      // and 9.
      for (; k + 4 <= cands.size(); k += 4) {
        dot4(f.vector, groups.list[cands[k]].sum.data(), groups.list[cands[k + 1]].sum.data(),
             groups.list[cands[k + 2]].sum.data(), groups.list[cands[k + 3]].sum.data(),
             &scores[k]);
      }
      for (; k < cands.size(); ++k) scores[k] = dot(f.vector, groups.list[cands[k]].sum.data());
      std::optional<size_t> best;
      float best_score = 0.0f;
      for (size_t c = 0; c < cands.size(); ++c) {
        // The floor prevents a division by zero: a group whose sum is all zeros scores 0 and
        // cannot pass the threshold.
        const float s = scores[c] / std::max(groups.norms[cands[c]], 1e-9f);
        // Ties go to the later group.
        if (s > kJoinScore && (!best || s >= best_score)) {
          best = cands[c];
          best_score = s;
        }
      }
      std::int64_t person = 0;
      if (best) {
        person = groups.list[*best].person;
      } else {
        // No group was close enough, so the face opens a person with an empty name. The next row
        // id must be read before another insert on this connection replaces it.
        CATALOG_CHECK(sql::exec(db, "INSERT INTO person(name) VALUES ('')"));
        person = sqlite3_last_insert_rowid(db);
      }
      const sql::Value v[] = {person, f.id};
      CATALOG_CHECK(assign.run(v));
      // Done after the update has succeeded, so later faces are compared with groups that agree
      // with the table.
      groups.add(person, f);
      ++count;
    }
    return {};
  };
  auto done = run();
  // Commit comes before the look at done, so if both failed the commit error is the one returned.
  CATALOG_CHECK(tx.commit());
  if (!done) return err(std::move(done).error());
  return count;
}

// Keeps the first listed person with a name, or the first id if none has one: for ids 5, 8, 9 with
// only 8 named, 8 stays. Fewer than two ids change nothing and give an empty value.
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
    // A failed or empty lookup only rules this id out as the named choice; the merge goes on.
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
    // Also skips repeats of keep, so a duplicate in ids cannot delete the person being kept.
    if (id == keep) continue;
    // Faces move first, so none refers to the person row when it is deleted.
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

// On only when the stored text is exactly 1; a missing row or a read error counts as off.
bool Catalog::people_grouping() {
  auto st = sql::Stmt::prepare(conn.get(), "SELECT value FROM meta WHERE key = 'people'");
  if (!st) return false;
  auto row = st->step();
  if (!row || !*row) return false;
  auto v = st->text(0);
  return v && *v == "1";
}

// The inner joins drop people without a visible face on an untrashed photo. Photos are counted,
// not faces: faces on photos 7, 7 and 9 count as 2, with 7 as the first photo.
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

// Asked for kFaceModel, this returns the scan marks of save_faces, not face vectors.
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

// Storing under kFaceModel would also mark the photo as scanned for faces, since the scan query
// only looks for such a row.
Result<void, CatalogError> Catalog::store_embedding(std::int64_t photo, const std::string& model,
                                                    const std::vector<float>& vector) {
  return sql::exec(conn.get(),
                   "INSERT OR REPLACE INTO embedding(photo, model, rev, vector) VALUES (?1, ?2, 1, "
                   "?3)",
                   {photo, model, sql::blob_from_floats(vector)});
}

}  // namespace quenlory
