// Album conditions: manual albums by their members, album groups by their
// children. Smart albums translate their stored filter rules.
#include "catalog/album_scope.h"

namespace quenlory::smart {

Condition album_scope_sql(sqlite3* conn, std::int64_t album, int depth) {
  const Condition none{"0", {}};
  std::string kind;
  {
    const sql::Value v[] = {album};
    auto st = sql::Stmt::prepare(conn, "SELECT kind, filter FROM album WHERE id = ?1", v);
    if (!st) return none;
    auto row = st->step();
    if (!row || !*row) return none;
    auto k = st->text(0);
    if (!k) return none;
    kind = std::move(k).value();
  }
  if (depth >= 9) return none;
  if (kind == "smart") {
    // The rule translation of smart filters lives with the smart-album
    // filters; until it is there a smart album matches nothing.
    return none;
  }
  if (kind == "group") {
    std::vector<std::int64_t> children;
    const sql::Value v[] = {album};
    auto st = sql::Stmt::prepare(conn, "SELECT id FROM album WHERE parent = ?1", v);
    if (!st) return none;
    while (true) {
      auto row = st->step();
      if (!row || !*row) break;
      if (auto id = st->int64(0)) children.push_back(*id);
    }
    if (children.empty()) return none;
    Condition out;
    for (auto child : children) {
      auto c = album_scope_sql(conn, child, depth + 1);
      if (!out.sql.empty()) out.sql += " OR ";
      out.sql += "(" + c.sql + ")";
      for (auto& v : c.values) out.values.push_back(std::move(v));
    }
    return out;
  }
  return {"p.id IN (SELECT photo FROM album_photo WHERE album = ?)", {album}};
}

}  // namespace quenlory::smart
