// The edits list's summaries and moves; nothing here draws.
#include <cmath>
#include <cstdio>

#include "contract/tools.h"
#include "ui/screens/develop/edits_list.h"

namespace quenlory::edits_list {
namespace {

// Gives an edit its short text for the list and moves edits within a recipe. edit_summary sets
// each parameter of the edit against the tool's defaults with differs, then lets the first changed
// number speak through number_text, and falls back to an array length or "On". An empty string
// means nothing to show: an unknown tool, or no change that counts.
bool differs(const JsonValue& current, const JsonValue& def) {
  auto a = current.as_f64(), b = def.as_f64();
  if (current.is_number() && def.is_number() && a && b) return std::abs(*a - *b) > 1e-9;
  return !(current == def);
}

// The smallest number of decimals that shows a step: 0.01 gives 2, 0.5 gives 1. The 1e-9 keeps a
// rounding error in log10 from adding a digit.
int decimals_of(double step) {
  if (step >= 1) return 0;
  return std::max(static_cast<int>(std::ceil(-1e-9 - std::log10(step))), 0);
}

std::string number_text(const ParamDef::Num& num, double value) {
  int decimals = decimals_of(num.step);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string text = buf;
  auto digits = text.substr(
      text.find_first_not_of('-') == std::string::npos ? text.size() : text.find_first_not_of('-'));
  // Only zeros are left after rounding, so print zero afresh: -0.004 with two decimals becomes
  // "0.00", not "-0.00".
  if (digits.find_first_not_of("0.") == std::string::npos) {
    std::snprintf(buf, sizeof buf, "%.*f", decimals, 0.0);
    text = buf;
  } else if (num.min < 0 && value > 0) {
    // A plus sign appears only where the range also goes below zero.
    text = "+" + text;
  }
  if (num.unit) text += (*num.unit == "%" || *num.unit == "°") ? *num.unit : " " + *num.unit;
  return text;
}

}  // namespace

std::string edit_summary(const Edit& edit) {
  const ToolDef* tool = tools::find_tool(edit.tool);
  if (!tool) return {};
  ParamMap defaults = tools::defaults(edit.tool);
  auto value_of = [](const ParamMap& map, const ParamDef& def) {
    const JsonValue* v = map.find(def.name());
    return v ? *v : def.default_value();
  };
  std::vector<const ParamDef*> changed;
  for (const auto& def : tool->params) {
    if (!differs(value_of(edit.params, def), value_of(defaults, def))) continue;
    if (edit.tool != "curves") {
      if (const auto* data = std::get_if<ParamDef::Data>(&def.kind);
          data && (data->kind == DataKind::Asset || data->kind == DataKind::Internal))
        continue;
    }
    changed.push_back(&def);
  }
  if (edit.tool == "curves") {
    if (changed.empty()) return {};
    return changed.size() == 1 ? "1 curve" : std::to_string(changed.size()) + " curves";
  }
  if (changed.empty()) return {};
  for (const ParamDef* def : changed) {
    const auto* num = def->num();
    if (!num) continue;
    const JsonValue* v = edit.params.find(def->name());
    double value = v && v->is_number() && v->as_f64() ? *v->as_f64() : num->def;
    std::string text = number_text(*num, value);
    // The count covers the parameter shown as well, so "+12 · 3" means three changes in all.
    if (changed.size() >= 2) text += " · " + std::to_string(changed.size());
    return text;
  }
  for (const ParamDef* def : changed) {
    const JsonValue* v = edit.params.find(def->name());
    if (v && v->as_array()) return std::to_string(v->as_array()->size());
  }
  return "On";
}

// `to` is the final index: moving 0 to 2 in A, B, C gives B, C, A. Equal or out-of-range indices
// leave the recipe as it was.
bool move_edit(Recipe& recipe, std::size_t from, std::size_t to) {
  auto& edits = recipe.edits;
  if (from == to || from >= edits.size() || to >= edits.size()) return false;
  Edit moved = std::move(edits[from]);
  edits.erase(edits.begin() + static_cast<std::ptrdiff_t>(from));
  edits.insert(edits.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
  return true;
}

}  // namespace quenlory::edits_list
