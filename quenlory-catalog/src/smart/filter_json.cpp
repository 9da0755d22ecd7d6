// The stored text of a smart-album filter: read in its object and array
// forms, written compactly with its keys in their fixed order.
#include "catalog/smart.h"

namespace quenlory::smart {

namespace {

using Array = JsonValue::Array;

// One member of a record object: none when absent, an error when repeated.
Result<const JsonValue*, std::string> member(const JsonObject& o, std::string_view key) {
  if (o.count(key) > 1) return err("duplicate key \"" + std::string(key) + "\"");
  return o.find(key);
}

// The name is passed with its quotes, since it goes into the message unchanged.
Result<std::string, std::string> text_of(const JsonValue& v, std::string_view what) {
  if (const auto* s = v.as_string()) return *s;
  return err(std::string(what) + " must be a text");
}

// Both forms are reduced to three pointers into v in the order field, op, value, so the checks
// below serve both. ["rating","atLeast",3] reads the same as the object with those three members.
Result<Rule, std::string> read_rule(const JsonValue& v) {
  const JsonValue* parts[3] = {nullptr, nullptr, nullptr};
  if (const auto* a = v.as_array()) {
    if (a->size() != 3) return err(std::string("a rule array needs exactly three values"));
    for (int i = 0; i < 3; ++i) parts[i] = &(*a)[i];
  } else if (const auto* o = v.as_object()) {
    const char* keys[] = {"field", "op", "value"};
    for (int i = 0; i < 3; ++i) {
      auto m = member(*o, keys[i]);
      if (!m) return err(std::move(m).error());
      // member succeeds with a null pointer when the key is absent, so absence needs its own test
      // after the error test.
      if (!*m) return err("a rule has no \"" + std::string(keys[i]) + "\"");
      parts[i] = *m;
    }
  } else {
    return err(std::string("a rule must be an object or an array"));
  }
  Rule rule;
  auto field = text_of(*parts[0], "\"field\"");
  if (!field) return err(std::move(field).error());
  auto op = text_of(*parts[1], "\"op\"");
  if (!op) return err(std::move(op).error());
  rule.field = std::move(field).value();
  rule.op = std::move(op).value();
  // JSON of any type is accepted here; whether it suits the field is decided in rule_sql.
  rule.value = *parts[2];
  return rule;
}

}  // namespace

// The first bad rule fails the whole list, so a caller never gets part of a filter. An empty array
// is valid and gives no rules.
Result<std::vector<Rule>, std::string> read_rule_list(const JsonValue& rules) {
  const auto* a = rules.as_array();
  if (!a) return err(std::string("\"rules\" must be an array"));
  std::vector<Rule> out;
  for (const auto& v : *a) {
    auto r = read_rule(v);
    if (!r) return err(std::move(r).error());
    out.push_back(std::move(r).value());
  }
  return out;
}

// Checks the structure only: the match word, the field names and the operators are taken as they
// come, and other keys of the object are ignored.
Result<Filter, std::string> read_filter(std::string_view text) {
  JsonReadOptions opts;
  // Repeated keys must survive parsing, or member could not count and report them.
  opts.duplicates = JsonDuplicates::KeepAll;
  auto parsed = parse_json(text, opts);
  if (!parsed) return err(parsed.error().describe());
  const JsonValue* match = nullptr;
  const JsonValue* rules = nullptr;
  if (const auto* o = parsed->as_object()) {
    auto m = member(*o, "match");
    if (!m) return err(std::move(m).error());
    auto r = member(*o, "rules");
    if (!r) return err(std::move(r).error());
    match = *m;
    rules = *r;
  } else if (const auto* a = parsed->as_array()) {
    // The array form goes by position, match first and then rules. ["all"] therefore has no rules,
    // and [] leaves both members of the filter as they were constructed.
    if (a->size() > 2) return err(std::string("a filter array holds at most two values"));
    if (a->size() > 0) match = &(*a)[0];
    if (a->size() > 1) rules = &(*a)[1];
  } else {
    return err(std::string("a filter must be an object or an array"));
  }
  Filter f;
  // Only a missing member keeps the default. A JSON null is present, so it goes to text_of and is
  // an error.
  if (match) {
    auto m = text_of(*match, "\"match\"");
    if (!m) return err(std::move(m).error());
    f.match = std::move(m).value();
  }
  if (rules) {
    auto r = read_rule_list(*rules);
    if (!r) return err(std::move(r).error());
    f.rules = std::move(r).value();
  }
  return f;
}

// The object form is written even for a filter that was read from an array, and read_filter
// accepts the result.
std::string write_filter(const Filter& filter) {
  JsonWriter w;
  w.begin_object();
  w.string_member("match", filter.match);
  w.key("rules");
  w.begin_array();
  for (const auto& r : filter.rules) {
    w.begin_object();
    w.string_member("field", r.field);
    w.string_member("op", r.op);
    w.key("value");
    w.value(r.value);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

}  // namespace quenlory::smart
