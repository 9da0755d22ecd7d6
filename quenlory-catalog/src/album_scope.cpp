// Album conditions: manual albums by their members, album groups by their
// children, smart albums by their stored filter rules.
#include "catalog/album_scope.h"

#include "catalog/smart.h"

namespace quenlory::smart {

// Turns an album id into an SQL condition on the photo row aliased p, along with the values for
// its placeholders. Groups recurse into their children, smart albums join the conditions of their
// stored rules, and other kinds test membership in album_photo. An album that cannot be read
// yields "0", which matches no photo.
Condition album_scope_sql(sqlite3* conn, std::int64_t album, int depth) {
  const Condition none{"0", {}};
  std::string kind;
  std::optional<std::string> filter;
  {
    const sql::Value v[] = {album};
    auto st = sql::Stmt::prepare(conn, "SELECT kind, filter FROM album WHERE id = ?1", v);
    if (!st) return none;
    auto row = st->step();
    if (!row || !*row) return none;
    auto k = st->text(0);
    if (!k) return none;
    kind = std::move(k).value();
    if (auto f = st->opt_text(1)) filter = std::move(f).value();
  }
  // Groups nest through parent, so this limit also ends a cycle of parents: starting from depth 0,
  // the call at depth 9 matches nothing.
  if (depth >= 9) return none;
  if (kind == "smart") {
    const Condition every{"1", {}};
    if (!filter) return every;
    auto f = read_filter(*filter);
    if (!f || f->rules.empty()) return every;
    const char* join = f->match == "any" ? " OR " : " AND ";
    Condition out;
    for (const auto& rule : f->rules) {
      auto c = rule_sql(conn, rule);
      if (!out.sql.empty()) out.sql += join;
      // A rule without usable SQL counts as false: under "any" it adds nothing, otherwise it
      // empties the album.
      if (!c) {
        out.sql += "(0)";
        continue;
      }
      out.sql += "(" + c->sql + ")";
      for (auto& v : c->values) out.values.push_back(std::move(v));
    }
    return out;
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
      // Parentheses keep a child's AND apart from this OR; values follow in text order.
      out.sql += "(" + c.sql + ")";
      for (auto& v : c.values) out.values.push_back(std::move(v));
    }
    return out;
  }
  return {"p.id IN (SELECT photo FROM album_photo WHERE album = ?)", {album}};
}

}  // namespace quenlory::smart
