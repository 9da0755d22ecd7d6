// Builds the tool table once per process from the embedded tool_table.json.
// Each tool is an object; each parameter a row [kind, name, label, ...]:
// num: min, max, default, step[, unit]; choice: options, default; toggle,
// color and the data kinds: default.
#include "tools_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "contract/tools.h"

namespace quenlory::embedded {
// The extern is needed because a const at namespace scope otherwise has internal linkage and could
// not refer to a definition in another source file.
extern const std::string_view tool_table_json;
}

namespace quenlory::tools {

namespace {

constexpr std::string_view kName = "tool_table.json";

// A row that is too short stops the program instead of reading past its end. data_fault does not
// return, so the access below is reached just for a valid index.
const JsonValue& at(const JsonValue::Array& row, std::size_t i) {
  if (i >= row.size()) data_fault(kName);
  return row[i];
}

// Returns a copy because the parsed document is local to build_tool_table and is gone once the
// table is built.
std::string text(const JsonValue& v) {
  const std::string* s = v.as_string();
  if (!s) data_fault(kName);
  return *s;
}

const JsonValue& member(const JsonValue& obj, std::string_view key) {
  const JsonValue* m = obj.find(key);
  if (!m) data_fault(kName);
  return *m;
}

const JsonValue::Array& array(const JsonValue& v) {
  const JsonValue::Array* a = v.as_array();
  if (!a) data_fault(kName);
  return *a;
}

double number(const JsonValue& v) {
  auto d = v.as_f64();
  if (!d) data_fault(kName);
  return *d;
}

bool boolean(const JsonValue& v) {
  auto b = v.as_bool();
  if (!b) data_fault(kName);
  return *b;
}

std::optional<DataKind> data_kind(std::string_view k) {
  if (k == "curve") return DataKind::Curve;
  if (k == "strokes") return DataKind::Strokes;
  if (k == "asset") return DataKind::Asset;
  if (k == "point") return DataKind::Point;
  if (k == "spots") return DataKind::Spots;
  if (k == "internal") return DataKind::Internal;
  return std::nullopt;
}

// Reads a row by position. For example ["num", "a", "A", 0, 10, 5, 1] gives min 0, max 10, default
// 5 and step 1, with no unit since there is no eighth element.
ParamDef read_param(const JsonValue& v) {
  const JsonValue::Array& row = array(v);
  const std::string kind = text(at(row, 0));
  std::string name = text(at(row, 1));
  std::string label = text(at(row, 2));
  if (kind == "num") {
    ParamDef::Num n{number(at(row, 3)), number(at(row, 4)), number(at(row, 5)), number(at(row, 6)),
                    std::nullopt,       std::move(name),    std::move(label)};
    if (row.size() > 7) n.unit = text(at(row, 7));
    // Keeps min <= max, which the std::clamp call in accept() requires, and makes sure the default
    // lies inside its own range.
    if (!(n.min <= n.def && n.def <= n.max && n.step > 0)) data_fault(kName);
    return {std::move(n)};
  }
  if (kind == "choice") {
    ParamDef::Choice c{std::move(name), std::move(label), {}, text(at(row, 4))};
    for (const JsonValue& o : array(at(row, 3))) c.options.push_back(text(o));
    // The default must be one of the options, so that a defaulted value is also one that accept()
    // would take.
    if (std::find(c.options.begin(), c.options.end(), c.def) == c.options.end()) {
      data_fault(kName);
    }
    return {std::move(c)};
  }
  if (kind == "toggle") {
    return {ParamDef::Toggle{boolean(at(row, 3)), std::move(name), std::move(label)}};
  }
  if (kind == "color")
    return {ParamDef::Color{std::move(name), std::move(label), text(at(row, 3))}};
  // Kinds not handled above must be data kinds; an unknown word ends in data_fault.
  auto dk = data_kind(kind);
  if (!dk) data_fault(kName);
  return {ParamDef::Data{*dk, std::move(name), std::move(label), at(row, 3)}};
}

ToolDef read_tool(const JsonValue& v) {
  ToolDef t;
  for (const JsonValue& p : array(member(v, "params"))) t.params.push_back(read_param(p));
  t.id = text(member(v, "id"));
  t.code = text(member(v, "code"));
  t.label = text(member(v, "label"));
  for (const JsonValue& n : array(member(v, "needs"))) {
    auto aux = aux_from_str(text(n));
    if (!aux) data_fault(kName);
    t.needs.push_back(*aux);
  }
  // "switched" may be left out and then means false, but when present it must be a boolean.
  const JsonValue* sw = v.find("switched");
  t.switched = sw && boolean(*sw);
  auto g = member(v, "group").as_u64();
  // The group is used as an index into kGroupLabels, so it is checked before the cast narrows it
  // to eight bits.
  if (!g || *g >= kGroupLabels.size()) data_fault(kName);
  t.group = static_cast<std::uint8_t>(*g);
  return t;
}

std::vector<ToolDef> build_tool_table() {
  JsonValue doc = parse_data_text(embedded::tool_table_json, kName);
  std::vector<ToolDef> table;
  for (const JsonValue& t : array(doc)) table.push_back(read_tool(t));
  return table;
}

}  // namespace

void data_fault(std::string_view name) {
  // The precision bounds the print because a string_view need not end in a null character, and
  // printf expects that argument as an int.
  std::fprintf(stderr, "%.*s is valid\n", static_cast<int>(name.size()), name.data());
  std::abort();
}

JsonValue parse_data_text(std::string_view text, std::string_view name, JsonDuplicates duplicates) {
  JsonReadOptions options;
  options.duplicates = duplicates;
  auto parsed = parse_json(text, options);
  if (!parsed) data_fault(name);
  return std::move(parsed).value();
}

std::span<const ToolDef> tool_table() {
  // Built on the first call, and the language makes that initialization run once even with several
  // threads. Later calls view the same storage, which keeps pointers from find_tool usable.
  static const std::vector<ToolDef> table = build_tool_table();
  return table;
}

}  // namespace quenlory::tools
