// The rule fields and operators of smart-album filters, and the value helpers
// of the album dialog: typed text to a rule value and back.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "catalog/smart.h"
#include "smart_fields.h"
#include "text_util.h"

namespace quenlory::smart {

namespace {

// rule_sql compares rule.op with these same ids, and op_label holds its own copy for display, so a
// renamed or added id has to change in all three places.
constexpr std::string_view kNumberOps[] = {"is", "not", "atLeast", "atMost", "between"};
constexpr std::string_view kTextOps[] = {"is", "not", "has", "hasNot"};
constexpr std::string_view kEqualityOps[] = {"is", "not"};

// Each entry joins a field id to its dialog label and the operators offered for it. An id listed
// here also needs an entry in a target table below or its own branch in rule_sql, as favorite,
// edited, keyword and person have; otherwise its rules end in the unknown-rule error.
const FieldInfo kFields[] = {
    {"rating", "Rating", kNumberOps},
    {"flag", "Flag", kTextOps},
    {"label", "Color label", kTextOps},
    {"favorite", "Favorite", kEqualityOps},
    {"edited", "Edited", kEqualityOps},
    {"camera", "Camera", kTextOps},
    {"lens", "Lens", kTextOps},
    {"iso", "ISO", kNumberOps},
    {"aperture", "Aperture", kNumberOps},
    {"shutter", "Shutter (s)", kNumberOps},
    {"focal", "Focal length", kNumberOps},
    {"takenAt", "Capture time (ms)", kNumberOps},
    {"addedAt", "Import time (ms)", kNumberOps},
    {"keyword", "Keyword", kTextOps},
    {"kind", "Type (raw/image/video)", kTextOps},
    {"ext", "Extension", kTextOps},
    {"folder", "Folder", kTextOps},
    {"name", "File name", kTextOps},
    {"title", "Title", kTextOps},
    {"orientation", "Orientation", kTextOps},
    {"person", "Person id", kEqualityOps},
};

// The sql part is pasted into the condition unbound, so it must stay constant text and never hold
// anything taken from a rule.
struct Target {
  std::string_view field;
  std::string_view sql;
};

// An entry here has two effects: rule_sql compares the field as a number, and parse_value reads
// typed text for it as numbers.
constexpr Target kNumberTargets[] = {
    {"rating", "p.rating"},   {"iso", "p.iso"},     {"aperture", "p.aperture"},
    {"shutter", "p.shutter"}, {"focal", "p.focal"}, {"takenAt", "p.taken"},
    {"addedAt", "p.added"},
};

// Orientation has no column of its own but is worked out from the dimensions: 4000 by 3000
// compares as 'landscape'.
constexpr Target kTextTargets[] = {
    {"name", "p.name"},
    {"ext", "p.ext"},
    {"title", "p.title"},
    {"label", "p.label"},
    {"flag", "p.flag"},
    {"lens", "p.lens"},
    {"kind", "p.kind"},
    {"camera", "p.camera"},
    {"folder", "p.folder"},
    {"orientation",
     "CASE WHEN p.width > p.height THEN 'landscape' WHEN p.width < p.height THEN 'portrait' ELSE "
     "'square' END"},
};

template <size_t N>
std::optional<std::string_view> find_target(const Target (&table)[N], std::string_view field) {
  for (const auto& t : table) {
    if (t.field == field) return t.sql;
  }
  return std::nullopt;
}

// Text pieces between commas, trimmed, empty ones dropped.
std::vector<std::string> pieces(std::string_view typed) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t comma = typed.find(',', start);
    // For the last piece comma is npos, and the huge count that results is cut by substr to what
    // is left.
    const auto piece = text::trim(typed.substr(start, comma - start));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    // After a trailing comma start equals the text's length, which substr still accepts; the empty
    // piece it gives is dropped, so "a, ,b," yields "a" and "b".
    start = comma + 1;
  }
  return out;
}

}  // namespace

const std::span<const FieldInfo> FIELDS(kFields);

std::optional<std::string_view> number_target(std::string_view field) {
  return find_target(kNumberTargets, field);
}

std::optional<std::string_view> text_target(std::string_view field) {
  return find_target(kTextTargets, field);
}

std::span<const std::string_view> ops_for(std::string_view field) {
  for (const auto& f : kFields) {
    if (f.id == field) return f.ops;
  }
  // A field that is not in the table gets the text operators rather than an empty list.
  return kTextOps;
}

std::string_view op_label(std::string_view op) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"is", "is"},
      {"not", "is not"},
      {"has", "contains"},
      {"hasNot", "does not contain"},
      {"atLeast", "is at least"},
      {"atMost", "is at most"},
      {"between", "is between"},
  };
  for (auto [id, label] : kLabels) {
    if (id == op) return label;
  }
  return "?";
}

std::string all() { return "all"; }

// The result is only right in a LIKE that says ESCAPE '\'. The backslash escapes itself too, so
// "50%_a" becomes "50\%\_a" and matches literally.
std::string like_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

// The whole text must be a number, and blanks are not skipped, so callers trim first. No value
// means the text is not a number, while words such as "inf" do give a value that callers must test
// for being finite.
std::optional<double> read_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  }
  const std::string lower = text::ascii_lower(text);
  if (lower == "inf" || lower == "infinity") return negative ? -HUGE_VAL : HUGE_VAL;
  if (lower == "nan") return std::nan("");
  // Digits, an optional point with digits, an optional exponent.
  size_t i = 0, digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  // Digits are counted on both sides of the point, so "5." and ".5" pass while "." alone does not.
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t exp_start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // An exponent mark without digits, as in "1e" or "1e+", is refused.
    if (i == exp_start) return std::nullopt;
  }
  // Anything left over refuses the text: "12mm" stops at 2 of 4 characters. This check comes
  // before strtod because strtod would quietly accept the leading 12.
  if (i != text.size()) return std::nullopt;
  // strtod rounds correctly and gives infinity or zero beyond the range.
  const std::string copy(text);
  const double v = std::strtod(copy.c_str(), nullptr);
  return negative ? -v : v;
}

// The field decides the shape of the result: a boolean for the two yes/no fields, otherwise one
// bare value for a single piece and an array for none or several.
JsonValue parse_value(std::string_view field, std::string_view op, std::string_view typed) {
  if (field == "favorite" || field == "edited") {
    const auto t = text::to_lower(text::trim(typed));
    // Only these three words mean no; other text, even an empty one, means yes.
    return !(t == "0" || t == "no" || t == "false");
  }
  const auto parts = pieces(typed);
  JsonValue::Array items;
  if (number_target(field) || field == "person") {
    for (const auto& p : parts) {
      if (auto v = read_decimal(p)) {
        items.emplace_back(*v);  // a value that is not finite becomes null
      } else {
        // Text that is no number is kept as typed, so number_rule can later refuse it with a
        // message instead of the input vanishing here.
        items.emplace_back(p);
      }
    }
    // A range stays an array even when only one bound was typed: "5" gives [5], not 5.
    if (op == "between") return items;
  } else {
    for (const auto& p : parts) items.emplace_back(p);
  }
  if (items.size() == 1) return std::move(items.front());
  return items;
}

// Turns a rule value back into text for editing: [3,5] becomes "3, 5", and texts appear without
// JSON quotes.
std::string value_text(const JsonValue& value) {
  if (const auto* s = value.as_string()) return *s;
  if (const auto* a = value.as_array()) {
    std::string out;
    for (const auto& item : *a) {
      if (!out.empty()) out += ", ";
      if (const auto* s = item.as_string()) {
        out += *s;
      } else {
        out += write_json(item);
      }
    }
    return out;
  }
  return write_json(value);
}

}  // namespace quenlory::smart
