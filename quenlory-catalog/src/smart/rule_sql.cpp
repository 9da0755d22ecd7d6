// One smart-album rule as an SQL condition over photo p. Every value from the
// rule is bound; LIKE patterns built from it are escaped.
#include <algorithm>
#include <cmath>

#include "catalog/smart.h"
#include "smart_fields.h"
#include "text_util.h"

namespace quenlory::smart {

namespace {

constexpr const char* kNeedsNumber = "A rule of this filter needs a number.";
constexpr const char* kTextOperator =
    "This filter compares text with a number. Choose \"is\" or \"contains\".";
constexpr const char* kUnknownRule =
    "This filter has a rule the app does not know. Remove it and try again.";

// A single value counts as a list of one, so rules handle both alike. The pointers lead into
// value, which must outlive the result.
std::vector<const JsonValue*> items_of(const JsonValue& value) {
  std::vector<const JsonValue*> out;
  if (const auto* a = value.as_array()) {
    for (const auto& v : *a) out.push_back(&v);
  } else {
    out.push_back(&value);
  }
  return out;
}

// A number, a boolean or a text that reads as a decimal float.
std::optional<double> number_of(const JsonValue& v) {
  if (v.is_number()) return v.as_f64();
  if (auto b = v.as_bool()) return *b ? 1.0 : 0.0;
  // read_decimal refuses blanks, so they are trimmed here.
  if (const auto* s = v.as_string()) return read_decimal(text::trim(*s));
  return std::nullopt;
}

std::string text_of(const JsonValue& v) {
  if (const auto* s = v.as_string()) return *s;
  return write_json(v);
}

// Per-item conditions joined by OR, negated as a whole when asked.
Condition any_of(const std::vector<Condition>& parts, bool negate) {
  // With no items the condition is false even when negated, so a "not" rule without values matches
  // no photo.
  if (parts.empty()) return {"0", {}};
  Condition out;
  for (const auto& c : parts) {
    if (!out.sql.empty()) out.sql += " OR ";
    out.sql += "(" + c.sql + ")";
    // Values are appended in the order of their conditions, which keeps them in step with the ?
    // marks in the text.
    out.values.insert(out.values.end(), c.values.begin(), c.values.end());
  }
  // A comparison with a NULL column is NULL, and NOT NULL is still NULL, which would drop the
  // photo. coalesce makes it 0 first, so a photo without a lens satisfies "lens is not X".
  if (negate) out.sql = "NOT coalesce(" + out.sql + ", 0)";
  return out;
}

Result<Condition, std::string> number_rule(std::string_view target, const Rule& rule,
                                           const std::vector<const JsonValue*>& items,
                                           bool negate) {
  std::vector<double> numbers;
  // All items are checked before the operator is looked at, so one bad item fails the rule even
  // where only the first number is used.
  for (const auto* item : items) {
    auto n = number_of(*item);
    if (!n || !std::isfinite(*n)) return err(std::string(kNeedsNumber));
    numbers.push_back(*n);
  }
  const std::string t(target);
  const double first = numbers.empty() ? 0.0 : numbers.front();
  if (rule.op == "atLeast") return Condition{t + " >= ?", {first}};
  if (rule.op == "atMost") return Condition{t + " <= ?", {first}};
  if (rule.op == "between") {
    // A range with one bound matches nothing rather than being open at one end.
    if (numbers.size() < 2) return Condition{"0", {}};
    // BETWEEN needs the lower bound first, so 5 and 2 typed in that order still mean 2 to 5.
    return Condition{t + " BETWEEN ? AND ?",
                     {std::min(numbers[0], numbers[1]), std::max(numbers[0], numbers[1])}};
  }
  std::vector<Condition> parts;
  // Equality allows for rounding: a 2.8 that passed through a 32-bit float still matches. The
  // tolerance is 0.0016 at 1600 and never less than 0.000001, thanks to max(1, ...). The two ?
  // marks are why n is bound twice.
  for (double n : numbers) parts.push_back({"abs(" + t + " - ?) <= 1e-6 * max(1, abs(?))", {n, n}});
  return any_of(parts, negate);
}

bool is_yes(const JsonValue& v) {
  if (auto b = v.as_bool()) return *b;
  if (v.is_number()) return v.as_f64() == 1.0;
  // An empty optional never equals 1.0, so text that is neither "true" nor a number equal to 1
  // counts as no.
  if (const auto* s = v.as_string()) return *s == "true" || read_decimal(text::trim(*s)) == 1.0;
  return false;
}

std::int64_t person_of(const JsonValue& v) {
  auto n = number_of(v);
  if (!n || !std::isfinite(*n)) return -1;
  const double cut = std::trunc(*n);
  // Converting a double outside the 64-bit range is undefined in C++, so the limit, just under
  // 2^63, is tested before the cast. Fractions were already cut: 7.9 gives 7.
  if (cut <= -9.2e18 || cut >= 9.2e18) return -1;
  return static_cast<std::int64_t>(cut);
}

// The ids of the keywords a keyword rule item names, joined by ",".
std::string keyword_ids(sqlite3* conn, const std::string& text, bool contains) {
  // A name is matched by whole levels between "|" marks: "Bird" finds "Bird", "Bird|Owl",
  // "Animals|Bird" and "Animals|Bird|Owl". With contains it also finds "Birdhouse". The plain =
  // comparison takes the unescaped text, the LIKE patterns the escaped one.
  const std::string e = like_escape(text);
  const sql::Value v[] = {
      text, e + "|%", "%|" + e, "%|" + e + "|%", std::int64_t(contains ? 1 : 0), "%" + e + "%"};
  auto st = sql::Stmt::prepare(conn,
                               "SELECT id FROM keyword WHERE name = ?1 OR name LIKE ?2 ESCAPE '\\' "
                               "OR name LIKE ?3 ESCAPE '\\' OR name LIKE ?4 ESCAPE '\\' OR (?5 AND "
                               "name LIKE ?6 ESCAPE '\\')",
                               v);
  std::vector<std::int64_t> ids;
  if (st) {
    while (true) {
      auto row = st->step();
      if (!row || !*row) break;
      if (auto id = st->int64(0)) ids.push_back(*id);
    }
  }
  return sql::id_list(ids);
}

}  // namespace

Result<Condition, std::string> rule_sql(sqlite3* conn, const Rule& rule) {
  const auto items = items_of(rule.value);
  // Conditions are built in their positive form below, and any_of alone applies the negation.
  const bool negate = rule.op == "not" || rule.op == "hasNot";
  if (auto target = number_target(rule.field)) return number_rule(*target, rule, items, negate);

  std::vector<Condition> parts;
  if (rule.field == "favorite" || rule.field == "edited") {
    const std::string t = rule.field == "favorite" ? "p.favorite" : "p.edited";
    for (const auto* item : items) parts.push_back({t + " = ?", {std::int64_t(is_yes(*item))}});
    return any_of(parts, negate);
  }
  if (rule.field == "person") {
    for (const auto* item : items) {
      // Faces marked hidden do not count towards a person.
      parts.push_back(
          {"p.id IN (SELECT photo FROM face WHERE person = ? AND hidden = 0)", {person_of(*item)}});
    }
    return any_of(parts, negate);
  }
  if (rule.field == "keyword") {
    const bool contains = rule.op == "has" || rule.op == "hasNot";
    for (const auto* item : items) {
      // The list is pasted in rather than bound; id_list writes only integers and commas, so it
      // cannot end the quoted text. The ids are looked up now, so keywords added later are not
      // covered until the condition is built again.
      parts.push_back(
          {"keyword_photo(p.id, '" + keyword_ids(conn, text_of(*item), contains) + "')", {}});
    }
    return any_of(parts, negate);
  }
  if (auto target = text_target(rule.field)) {
    const std::string t(*target);
    const bool equal = rule.op == "is" || rule.op == "not";
    if (!equal && rule.op != "has" && rule.op != "hasNot") return err(std::string(kTextOperator));
    for (const auto* item : items) {
      const auto s = text_of(*item);
      if (equal) {
        // NOCASE ignores case for ASCII letters only.
        parts.push_back({t + " = ? COLLATE NOCASE", {s}});
      } else {
        // The outer % signs are added after escaping, so they alone act as wildcards.
        parts.push_back({t + " LIKE ? ESCAPE '\\'", {"%" + like_escape(s) + "%"}});
      }
    }
    return any_of(parts, negate);
  }
  return err(std::string(kUnknownRule));
}

// Builds each condition and throws it away, returning the first error or nothing when all rules
// can be built. The connection is needed because keyword rules run a query while being built.
std::optional<std::string> validate(sqlite3* conn, const Filter& filter) {
  for (const auto& rule : filter.rules) {
    auto r = rule_sql(conn, rule);
    if (!r) return std::move(r).error();
  }
  return std::nullopt;
}

}  // namespace quenlory::smart
