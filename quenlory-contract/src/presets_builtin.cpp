// The built-in presets: read once per process from the embedded
// builtin_presets.json into preset records with fresh edit ids.
#include "contract/presets.h"
#include "tools_table.h"

namespace quenlory::embedded {
extern const std::string_view builtin_presets_json;
}

namespace quenlory::presets {

namespace {

constexpr std::string_view kName = "builtin_presets.json";

// A member that is missing (null pointer) and one that is not a string both come back as nullopt,
// so the caller needs only one check for the two cases.
std::optional<std::string> text_of(const JsonValue* v) {
  const std::string* s = v ? v->as_string() : nullptr;
  return s ? std::optional<std::string>(*s) : std::nullopt;
}

// Reads a list of `[tool id, params]` pairs into copies that no longer depend on the parsed
// document. Order and repeated tools are kept, because a preset may apply one tool twice. The
// first malformed pair rejects the whole list.
Result<std::vector<std::pair<std::string, ParamMap>>, std::string> read_tools(const JsonValue& v) {
  const JsonValue::Array* list = v.as_array();
  if (!list) return err(std::string("preset tools is not an array"));
  std::vector<std::pair<std::string, ParamMap>> out;
  for (const JsonValue& pair : *list) {
    const JsonValue::Array* two = pair.as_array();
    // The size test has to come before the two index accesses, which it guards by short-circuit.
    if (!two || two->size() != 2 || !(*two)[0].is_string() || !(*two)[1].is_object()) {
      return err(std::string("preset tool is not a tool id and a params object"));
    }
    out.emplace_back(*(*two)[0].as_string(), *(*two)[1].as_object());
  }
  return out;
}

}  // namespace

// Both accepted shapes only set the five pointers, so the checks below are shared. An array is
// read by position as id, name, group, profile, tools; an object is read by key, and keys other
// than these five are ignored.
Result<Raw, std::string> read_raw(const JsonValue& entry) {
  const JsonValue* id = nullptr;
  const JsonValue* name = nullptr;
  const JsonValue* group = nullptr;
  const JsonValue* profile = nullptr;
  const JsonValue* tools = nullptr;
  if (const JsonValue::Array* a = entry.as_array()) {
    if (a->size() != 5) return err(std::string("preset array does not hold five values"));
    id = &(*a)[0];
    name = &(*a)[1];
    group = &(*a)[2];
    profile = &(*a)[3];
    tools = &(*a)[4];
  } else if (entry.is_object()) {
    id = entry.find("id");
    name = entry.find("name");
    group = entry.find("group");
    profile = entry.find("profile");
    tools = entry.find("tools");
  } else {
    return err(std::string("preset is neither an object nor an array"));
  }
  // Only the object form can get here without tools, since the array form has already set all five
  // pointers.
  if (!tools) return err(std::string("preset lacks its tools"));
  auto id_text = text_of(id);
  auto name_text = text_of(name);
  auto group_text = text_of(group);
  if (!id_text || !name_text || !group_text) {
    return err(std::string("preset id, name and group must be texts"));
  }
  Raw raw{std::move(*id_text), std::move(*name_text), std::move(*group_text), std::nullopt, {}};
  // A missing or null profile stays nullopt, which build_builtin_presets turns into Standard. A
  // profile that is present but unknown is an error and does not fall back.
  if (profile && !profile->is_null()) {
    const std::string* p = profile->as_string();
    auto parsed = p ? profile_from_str(*p) : std::nullopt;
    if (!parsed) return err(std::string("preset profile is not a profile name"));
    raw.profile = *parsed;
  }
  auto list = read_tools(*tools);
  if (!list) return err(std::move(list).error());
  raw.tools = std::move(list).value();
  return raw;
}

namespace {

std::vector<Preset> build_builtin_presets() {
  JsonValue doc =
      tools::parse_data_text(embedded::builtin_presets_json, kName, JsonDuplicates::Error);
  const JsonValue::Array* entries = doc.as_array();
  // The code below dereferences the pointer, and further down the result, right after such a
  // check, so it depends on data_fault not returning.
  if (!entries) tools::data_fault(kName);
  std::vector<Preset> out;
  out.reserve(entries->size());
  for (const JsonValue& e : *entries) {
    auto raw = read_raw(e);
    if (!raw) tools::data_fault(kName);
    Preset p{raw->id, raw->name, raw->group, Recipe::make_default()};
    p.recipe.profile = raw->profile.value_or(Profile::Standard);
    for (auto& [tool, params] : raw->tools) {
      // The edit is made with an empty map and gets its params afterwards, so that nothing in make
      // can alter them. Moving them out is fine because `raw` lives for this one pass only.
      Edit edit = Edit::make(tool, ParamMap{});
      edit.params = std::move(params);  // kept exactly as written, not cleaned
      p.recipe.edits.push_back(std::move(edit));
    }
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace

const std::vector<Preset>& builtin_presets() {
  // Built on the first call, and the language guarantees a single initialization even with several
  // threads. Later calls return the same vector, so the edit ids stay the same for the life of the
  // process.
  static const std::vector<Preset> list = build_builtin_presets();
  return list;
}

}  // namespace quenlory::presets
