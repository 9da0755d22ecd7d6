// Writing and reading preset files: key-ordered pretty JSON of presets' edits
// and profiles, read back leniently with fresh edit ids and a part filter.
#include "contract/preset_file.h"

#include <algorithm>
#include <optional>

#include "contract/json.h"
#include "contract/recipe_json.h"
#include "contract/tools.h"

namespace quenlory::preset_file {
namespace {

JsonValue preset_object(const PresetSource& p) {
  const Recipe& r = p.recipe;
  JsonValue::Array parts, edits;
  for (const Edit& e : r.edits) {
    // Only neighbouring repeats are merged, so edits of tools a, a, b, a list a, b, a.
    if (parts.empty() || *parts.back().as_string() != e.tool) parts.emplace_back(e.tool);
    edits.push_back(recipe_json::edit_value(e));
  }
  // Members are given in alphabetical order here and below, so sorted and insertion order produce
  // the same text.
  JsonObject recipe{{"edits", std::move(edits)}};
  if (r.profile != Profile::Standard) {
    parts.emplace_back("profile");
    recipe.set("profile", profile_to_str(r.profile));
  }
  return JsonObject{{"group", p.group},
                    {"name", p.name},
                    {"parts", std::move(parts)},
                    {"recipe", std::move(recipe)}};
}

// The characters of Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the white-space character at the start of `s`, or 0.
std::size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // The lead byte gives the length of the UTF-8 sequence, from one to four bytes.
  std::size_t n = b(0) < 0x80 ? 1 : b(0) < 0xE0 ? 2 : b(0) < 0xF0 ? 3 : 4;
  if (n > s.size()) return 0;
  // The mask strips the length bits of the lead byte: for n = 2 it is 0x1F, so C2 A0 decodes to
  // 0xA0, the no-break space.
  char32_t c = n == 1 ? b(0) : b(0) & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (b(i) & 0x3F);
  return is_white_space(c) ? n : 0;
}

// Length of the white-space character at the end of `s`, or 0.
std::size_t trailing_space(std::string_view s) {
  std::size_t start = s.size();
  // Steps back over continuation bytes, at most four bytes in all, to the start of the last
  // character.
  while (start > 0 && s.size() - start < 4) {
    --start;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
  }
  std::size_t n = leading_space(s.substr(start));
  // The decoded character must end exactly at the end of s, otherwise nothing is trimmed.
  return start + n == s.size() ? n : 0;
}

std::string trimmed_or(const JsonValue* v, std::string_view fallback) {
  const std::string* s = v ? v->as_string() : nullptr;
  // A missing value, one that is not a string and one made up of white space alone all give the
  // fallback.
  if (!s) return std::string(fallback);
  std::string_view t = *s;
  while (std::size_t n = leading_space(t)) t.remove_prefix(n);
  while (std::size_t n = trailing_space(t)) t.remove_suffix(n);
  return std::string(t.empty() ? fallback : t);
}

std::optional<Edit> read_edit(const JsonValue& element,
                              const std::optional<std::vector<std::string>>& filter) {
  if (!element.is_object()) return std::nullopt;
  // Works on a copy, as the parsed element is const and gets a new id and possibly a default for
  // enabled.
  JsonObject fields = *element.as_object();
  // Replaces any id in the file, so reading the same preset twice gives edits with different ids.
  fields.set("id", new_id());
  if (!fields.contains("enabled")) fields.set("enabled", true);
  auto edit = recipe_json::read_edit(JsonValue(std::move(fields)));
  // An edit that cannot be read or names an unknown tool is dropped alone, without failing its
  // preset.
  if (!edit || !tools::find_tool(edit->tool)) return std::nullopt;
  if (filter && std::find(filter->begin(), filter->end(), edit->tool) == filter->end())
    return std::nullopt;
  if (edit->mask)
    for (const MaskNode& n : edit->mask->nodes) reserve_id(n.id);
  return std::move(edit).value();
}

std::optional<PresetEntry> read_entry(const JsonValue& element) {
  // No filter means everything is let in, while an empty parts array sets a filter that lets
  // nothing in.
  std::optional<std::vector<std::string>> filter;
  if (const JsonValue* parts = element.find("parts"); parts && parts->is_array()) {
    filter.emplace();
    for (const JsonValue& p : *parts->as_array())
      if (const std::string* s = p.as_string()) filter->push_back(*s);
  }
  const JsonValue* recipe = element.find("recipe");
  const JsonValue* edits = recipe ? recipe->find("edits") : nullptr;
  if (!recipe || !recipe->is_object() || !edits || !edits->is_array()) return std::nullopt;

  PresetEntry entry;
  for (const JsonValue& e : *edits->as_array())
    if (auto edit = read_edit(e, filter)) entry.recipe.edits.push_back(std::move(*edit));
  const JsonValue* profile = recipe->find("profile");
  const std::string* profile_text = profile ? profile->as_string() : nullptr;
  // The profile passes the filter under the name "profile", the same entry preset_object adds to
  // parts.
  if (profile_text && (!filter || std::count(filter->begin(), filter->end(), "profile")))
    entry.recipe.profile = profile_from_str(*profile_text).value_or(Profile::Standard);
  // A preset left with no edits and the standard profile would change nothing, so it is left out.
  if (entry.recipe.edits.empty() && entry.recipe.profile == Profile::Standard) return std::nullopt;
  entry.name = trimmed_or(element.find("name"), "Preset");
  entry.group = trimmed_or(element.find("group"), "My presets");
  return entry;
}

}  // namespace

std::string write_presets(std::span<const PresetSource> presets) {
  JsonValue::Array list;
  for (const PresetSource& p : presets) list.push_back(preset_object(p));
  JsonObject file{{"format", "quenlory-preset"}, {"presets", std::move(list)}, {"version", 1}};
  JsonWriteOptions opts;
  opts.pretty = true;
  return write_json(JsonValue(std::move(file)), opts);
}

Result<std::vector<PresetEntry>, std::string> read_presets(std::string_view bytes) {
  auto parsed = parse_json(bytes);
  // Text that fails to parse gets the same message as valid JSON of another format.
  if (!parsed) return err(std::string(kNotAPresetFile));
  const JsonValue& file = *parsed;
  const JsonValue* list = file.find("presets");
  const JsonValue* format = file.find("format");
  if (!list || !list->is_array() || !format || !format->as_string() ||
      *format->as_string() != "quenlory-preset")
    return err(std::string(kNotAPresetFile));
  // A missing or non-numeric version is accepted. Reading it as a double means that 1.0 passes and
  // 1.5 is refused as newer.
  if (const JsonValue* version = file.find("version"))
    if (auto v = version->as_f64(); v && *v > 1) return err(std::string(kNewerPresetFile));

  std::vector<PresetEntry> entries;
  // Unusable entries are skipped, so the result can be an empty list without being an error.
  for (const JsonValue& element : *list->as_array())
    if (auto entry = read_entry(element)) entries.push_back(std::move(*entry));
  return entries;
}

}  // namespace quenlory::preset_file
