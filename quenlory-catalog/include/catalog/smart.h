// Smart-album filters: the stored JSON form, the table of rule fields and
// operators, the translation of one rule into an SQL condition over photo p,
// and the helpers the album dialog uses to edit rule values.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/album_scope.h"
#include "contract/json.h"
#include "contract/result.h"

namespace quenlory::smart {

struct Rule {
  std::string field;
  std::string op;
  JsonValue value;
};

struct Filter {
  std::string match = "all";
  std::vector<Rule> rules;
};

struct FieldInfo {
  std::string_view id;
  std::string_view label;
  std::span<const std::string_view> ops;
};

// The rule fields in the order the dialog offers them.
extern const std::span<const FieldInfo> FIELDS;

// Reads a stored filter: an object {"match", "rules"} or an array [match,
// rules]; a rule is an object {"field", "op", "value"} or an array of those
// three. Other keys are skipped; a key given twice or a missing rule member
// is an error, as is anything but blanks after the text.
Result<Filter, std::string> read_filter(std::string_view text);
// Reads the "rules" array alone.
Result<std::vector<Rule>, std::string> read_rule_list(const JsonValue& rules);
// The compact text: {"match":...,"rules":[{"field":...,"op":...,"value":...}]}.
std::string write_filter(const Filter& filter);

// A condition over photo p with its bound values, or the message for the user.
Result<Condition, std::string> rule_sql(sqlite3* conn, const Rule& rule);
// Adds the SQL function keyword_photo(photo, 'id,...') that keyword rules use:
// 1 when the photo has one of the keywords, 0 when not.
bool register_keyword_photo(sqlite3* db);
// The message of the first rule that does not translate, or nothing.
std::optional<std::string> validate(sqlite3* conn, const Filter& filter);

// Operators of a field; an unknown field gets the text operators.
std::span<const std::string_view> ops_for(std::string_view field);
// "is", "is not", "contains", ...; "?" for an unknown operator.
std::string_view op_label(std::string_view op);
// The rule value of the text typed for a field and operator.
JsonValue parse_value(std::string_view field, std::string_view op, std::string_view typed);
// The text the dialog shows for a rule value.
std::string value_text(const JsonValue& value);
std::string all();
// Backslash, "%" and "_" escaped for LIKE ... ESCAPE '\'.
std::string like_escape(std::string_view text);

// A decimal float with an optional sign and exponent, or inf / infinity / nan
// in any letter case; none for any other text.
std::optional<double> read_decimal(std::string_view text);

}  // namespace quenlory::smart
