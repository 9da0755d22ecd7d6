// Preset blending: merging a preset's edits into a recipe at a strength, with
// hue parameters moving the short way round and the amount rule of tools
// that start from zero.
#include "contract/preset_blend.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "contract/tools.h"

namespace quenlory::presets {
namespace {

// Tools with an "amount" that still blend all their numbers from the current values.
constexpr std::array<std::string_view, 4> kNoAmountRule = {"water", "foliage", "enhance",
                                                           "structure"};

// The rule covers tools with a numeric amount that are not in the exception list.
bool under_amount_rule(const ToolDef& tool) {
  const ParamDef* amount = tool.find_param("amount");
  return amount && amount->num() &&
         std::find(kNoAmountRule.begin(), kNoAmountRule.end(), tool.id) == kNoAmountRule.end();
}

bool is_hue(const ParamDef::Num& num) {
  // Only a full circle in degrees wraps round; an angle with another range blends linearly.
  return num.unit == "\u00b0" && num.min == 0 && num.max == 360;
}

double blend_number(const ParamDef::Num& num, double c, double p, double f, bool whole) {
  double v;
  if (whole) {
    // With whole set, the preset's number is taken at any strength, though still fitted to step
    // and range.
    v = p;
  } else if (is_hue(num)) {
    // A hue still at its default counts as not chosen, so it jumps to the preset's hue instead of
    // sweeping through others.
    if (c == num.def) {
      v = p;
    } else {
      // d - 180 is the signed short way from c to p. From 350 to 20, d is 210 and the turn is +30;
      // at half strength 365 wraps to 5.
      double d = std::fmod(p - c + 540, 360);
      if (d < 0) d += 360;
      // The factor is capped at 1 so that a strength above 100 does not turn past the preset's
      // hue.
      v = std::fmod(c + std::min(f, 1.0) * (d - 180), 360);
      if (v < 0) v += 360;
    }
  } else {
    // A factor above 1 overshoots on purpose of the formula: from 0 to 40 at 1.5 gives 60, before
    // the clamp.
    v = c + f * (p - c);
  }
  if (num.step > 0) v = num.step * std::round(v / num.step);
  v = std::clamp(v, num.min, num.max);
  // Clears binary noise left by the step, such as 0.30000000000000004 for three steps of 0.1.
  return std::round(v * 10000) / 10000;
}

Edit appended_edit(const std::string& tool, ParamMap params) {
  Edit e = Edit::make(tool, {});
  // Replaces whatever make produced, so callers pass parameters that are already cleaned.
  e.params = std::move(params);
  return e;
}

}  // namespace

ParamMap blend_params(std::string_view tool, const ParamMap& current, const ParamMap& preset,
                      double factor) {
  const ToolDef* def = tools::find_tool(tool);
  if (!def) return current;
  ParamMap out = current;
  if (preset.empty()) return out;

  bool asset_changed = false;
  if (const JsonValue* pa = preset.find("asset")) {
    const JsonValue* ca = current.find("asset");
    asset_changed = !ca || !(*ca == *pa);
  }
  const bool amount_rule = under_amount_rule(*def);
  bool from_zero = false;
  if (amount_rule) {
    const JsonValue* ca = current.find("amount");
    // At amount zero the tool's other numbers had no chosen look to blend from, so they are taken
    // whole while amount alone fades in.
    from_zero = asset_changed || (ca && ca->is_number() && *ca->as_f64() == 0);
  }

  for (const ParamDef& param : def->params) {
    const std::string& k = param.name();
    const JsonValue* p = preset.find(k);
    if (!p) continue;
    const JsonValue* c = current.find(k);
    const ParamDef::Num* num = param.num();
    if (num && c && c->is_number() && p->is_number()) {
      const bool amount = k == "amount";
      // A new asset fades in from nothing: with amounts 60 and 80 at half strength the result is
      // 40, not 70.
      double cv = amount_rule && amount && asset_changed ? 0.0 : *c->as_f64();
      out.set(k, JsonValue(blend_number(*num, cv, *p->as_f64(), factor, from_zero && !amount)));
    } else {
      // Values without two numbers to blend are copied from the preset at any strength above zero.
      out.set(k, *p);
    }
  }
  return out;
}

Recipe blend_preset(const Recipe& recipe, const Recipe& preset, double strength) {
  Recipe out = recipe;
  // A strength that is not a number applies nothing.
  const double f = std::isnan(strength) ? 0.0 : std::clamp(strength, 0.0, 150.0) / 100;
  if (f == 0) return out;

  for (const Edit& pe : preset.edits) {
    if (!pe.enabled || !tools::find_tool(pe.tool)) continue;
    // A masked edit is never merged into an existing one; it is blended from the tool's defaults
    // and appended with its mask.
    if (pe.mask) {
      Edit e = appended_edit(
          pe.tool, tools::clean_params(
                       pe.tool, blend_params(pe.tool, tools::defaults(pe.tool), pe.params, f)));
      e.mask = pe.mask;
      out.edits.push_back(std::move(e));
      continue;
    }
    auto match = std::find_if(out.edits.begin(), out.edits.end(),
                              [&](const Edit& e) { return e.tool == pe.tool && !e.mask; });
    ParamMap base = tools::defaults(pe.tool);
    // A disabled edit contributes nothing, so its blend starts from the defaults before it is
    // switched on again.
    if (match != out.edits.end() && match->enabled)
      for (const auto& [k, v] : match->params) base.set(k, v);
    ParamMap params = tools::clean_params(pe.tool, blend_params(pe.tool, base, pe.params, f));
    if (match != out.edits.end()) {
      match->params = std::move(params);
      match->enabled = true;
    } else {
      out.edits.push_back(appended_edit(pe.tool, std::move(params)));
    }
  }

  // A profile cannot be blended, so it is copied whole at any strength above zero.
  if (preset.profile != Profile::Standard || preset.profileAsset) {
    out.profile = preset.profile;
    out.profileAsset = preset.profileAsset;
    out.profileName = preset.profileName;
  }
  return out;
}

}  // namespace quenlory::presets
