// The change report of an edit command: one line per parameter that the
// command changes, and a one-sentence summary of the lines.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "ai/command.h"
#include "contract/tools.h"

namespace quenlory::command {

namespace {

// Builds the user-facing report of an edit command by comparing two recipes instead of describing
// the patches. report_changes copies the recipe, clears the copy on a reset, applies the patches
// in order to a second copy, and then reads each patched parameter from both through value_of. The
// small helpers turn tool, parameter and value into text, falling back to the raw names where the
// tool tables have no entry. Nothing here alters the caller's recipe.
std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lo = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lo(a[i]) != lo(b[i])) return false;
  }
  return true;
}

// Puts the tool's label before the parameter's, except where that would repeat the same word or
// where the tool is one of four whose parameters stand alone. For "hsl" the last letter of the
// name picks the suffix, so a name ending in 'S' gets " saturation".
std::string parameter_text(std::string_view tool, std::string_view name) {
  const ToolDef* def = tools::find_tool(tool);
  std::string tool_label = def ? def->label : std::string(tool);
  const ParamDef* param = def ? def->find_param(name) : nullptr;
  std::string text = param ? param->label() : std::string(name);
  if (tool == "hsl" && !name.empty()) {
    switch (name.back()) {
      case 'S':
        text += " saturation";
        break;
      case 'L':
        text += " luminance";
        break;
      case 'H':
        text += " hue";
        break;
      default:
        break;
    }
  }
  if (equal_ignoring_case(text, tool_label) || tool == "light" || tool == "color" ||
      tool == "balance" || tool == "hsl")
    return text;
  return tool_label + " " + ascii_lower(text);
}

std::string tool_label(std::string_view tool) {
  const ToolDef* def = tools::find_tool(tool);
  return def ? def->label : std::string(tool);
}

// Numbers compare by value, so that a stored integer equals the same float.
bool same_value(const JsonValue& a, const JsonValue& b) {
  if (a.is_number() && b.is_number()) return *a.as_f64() == *b.as_f64();
  return a == b;
}

}  // namespace

std::string_view already_set_message(bool chinese) {
  return chinese ? "照片已经是这样了。" : "The photo is already set like that.";
}

// A disabled edit counts as absent, so its stored values give way to the defaults. The patch
// supplies only the tool and area; its own values are not read.
JsonValue value_of(const Recipe& recipe, const Patch& patch, std::string_view name) {
  if (const Edit* edit = edit_for(recipe, patch.tool, patch.area); edit && edit->enabled) {
    if (const JsonValue* v = edit->params.find(name)) return *v;
  }
  return default_of(patch.tool, name);
}

std::string value_text(const JsonValue& value) {
  if (auto b = value.as_bool()) return *b ? "On" : "Off";
  if (value.is_integer()) {
    // The unsigned form is tried first, so integers above the signed range still print in full.
    if (auto u = value.as_u64()) return std::to_string(*u);
    return std::to_string(*value.as_i64());
  }
  if (value.is_float()) {
    double v = *value.as_f64();
    char buf[64];
    if (v == std::trunc(v)) {
      // Adding 0.0 turns negative zero into plain zero, which would otherwise print as "-0". Whole
      // floats lose their decimals, so 2.0 gives "2" while 0.5 gives "0.50".
      std::snprintf(buf, sizeof buf, "%.0f", v + 0.0);
    } else {
      std::snprintf(buf, sizeof buf, "%.2f", v);
    }
    return buf;
  }
  return write_json(value);
}

Result<Report, std::string> report_changes(const Recipe& recipe, const std::vector<Patch>& patches,
                                           bool reset,
                                           const std::vector<std::string>& not_understood,
                                           bool chinese) {
  Recipe before = recipe;
  if (reset) before.edits.clear();
  Recipe after = before;
  for (const Patch& patch : patches) apply_one(after, patch);

  Report out;
  if (reset) out.lines.emplace_back("All edits removed");
  std::vector<std::tuple<std::string_view, std::optional<Area>, std::string_view>> seen;
  for (const Patch& patch : patches) {
    for (const auto& [name, value] : patch.params) {
      // The views point into the patches, which outlive this list. A parameter patched twice gets
      // one line, from its first old value to its final value.
      auto key = std::make_tuple(std::string_view(patch.tool), patch.area, std::string_view(name));
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      seen.push_back(key);
      JsonValue old_value = value_of(before, patch, name);
      JsonValue new_value = value_of(after, patch, name);
      std::string prefix = patch.area ? std::string(area_name(*patch.area)) + ": " : "";
      // An unchanged value is still news when the tool was absent or disabled before: a switch set
      // to true that equals its default is reported as the tool being on. Other unchanged values
      // stay silent.
      if (same_value(old_value, new_value)) {
        const Edit* existing = edit_for(before, patch.tool, patch.area);
        if (existing && existing->enabled) continue;
        if (new_value == JsonValue(true))
          out.lines.push_back(prefix + tool_label(patch.tool) + " on");
        continue;
      }
      out.lines.push_back(prefix + parameter_text(patch.tool, name) + " " + value_text(old_value) +
                          " → " + value_text(new_value));
    }
  }
  // After a reset the list already holds a line, so this error arises only without one.
  if (out.lines.empty()) return err(std::string(already_set_message(chinese)));

  for (std::size_t i = 0; i < out.lines.size() && i < 4; ++i) {
    if (i > 0) out.summary += ", ";
    out.summary += out.lines[i];
  }
  // With six lines the summary shows four and ends in " +2.".
  if (out.lines.size() > 4) out.summary += " +" + std::to_string(out.lines.size() - 4);
  out.summary += ".";
  if (!not_understood.empty()) {
    out.summary += " Not understood: ";
    for (std::size_t i = 0; i < not_understood.size(); ++i) {
      if (i > 0) out.summary += ", ";
      out.summary += not_understood[i];
    }
    out.summary += ".";
  }
  return out;
}

}  // namespace quenlory::command
