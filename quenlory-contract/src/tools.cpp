// Parameter operations over the tool table: defaults, cleaning, neutrality
// and typed reads with a fallback.
#include "contract/tools.h"

#include <algorithm>
#include <cctype>

namespace quenlory {

namespace {

// Exactly '#' and six hex digits of either case: "#1aF09c" passes, while "#fff" fails on its
// length.
bool is_colour_text(const std::string& s) {
  if (s.size() != 7 || s[0] != '#') return false;
  // The parameter is unsigned char because isxdigit is undefined for negative values, which a
  // plain char can hold for bytes from 0x80 up.
  return std::all_of(s.begin() + 1, s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// The value to store for `def` given `v`, or nothing when `v` is refused.
std::optional<JsonValue> accept(const ParamDef& def, const JsonValue& v) {
  // One overload per alternative of ParamDef::kind. A new kind without an overload here fails to
  // compile in std::visit.
  struct Visitor {
    const JsonValue& v;
    std::optional<JsonValue> operator()(const ParamDef::Num& n) const {
      auto d = v.as_f64();
      if (!d) return std::nullopt;
      // A number outside the range is moved to the nearer end, not refused: with a range of 0 to
      // 10, 15 is stored as 10. The value is rebuilt from a double, so an integer input comes out
      // as a float.
      return JsonValue(std::clamp(*d, n.min, n.max));
    }
    std::optional<JsonValue> operator()(const ParamDef::Choice& c) const {
      const std::string* s = v.as_string();
      if (!s || std::find(c.options.begin(), c.options.end(), *s) == c.options.end()) {
        return std::nullopt;
      }
      return v;
    }
    std::optional<JsonValue> operator()(const ParamDef::Toggle&) const {
      if (!v.is_bool()) return std::nullopt;
      return v;
    }
    std::optional<JsonValue> operator()(const ParamDef::Color&) const {
      const std::string* s = v.as_string();
      if (!s || !is_colour_text(*s)) return std::nullopt;
      return v;
    }
    std::optional<JsonValue> operator()(const ParamDef::Data&) const { return v; }
  };
  return std::visit(Visitor{v}, def.kind);
}

}  // namespace

const std::string& ParamDef::name() const {
  return std::visit([](const auto& k) -> const std::string& { return k.name; }, kind);
}

const std::string& ParamDef::label() const {
  return std::visit([](const auto& k) -> const std::string& { return k.label; }, kind);
}

JsonValue ParamDef::default_value() const {
  return std::visit([](const auto& k) { return JsonValue(k.def); }, kind);
}

const ParamDef* ToolDef::find_param(std::string_view name) const {
  for (const ParamDef& p : params) {
    if (p.name() == name) return &p;
  }
  return nullptr;
}

namespace tools {

// The pointer leads into the static table behind tool_table(), so callers may keep it without
// copying the tool.
const ToolDef* find_tool(std::string_view id) {
  for (const ToolDef& t : tool_table()) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

ParamMap defaults(std::string_view tool) {
  ParamMap out;
  if (const ToolDef* t = find_tool(tool)) {
    for (const ParamDef& p : t->params) out.set(p.name(), p.default_value());
  }
  return out;
}

// Walks the tool's definition, not the input, so unknown keys drop out and missing or refused
// values become defaults. An unknown tool gives an empty map.
ParamMap clean_params(std::string_view tool, const ParamMap& params) {
  ParamMap out;
  const ToolDef* t = find_tool(tool);
  if (!t) return out;
  for (const ParamDef& p : t->params) {
    std::optional<JsonValue> taken;
    if (const JsonValue* v = params.find(p.name())) taken = accept(p, *v);
    out.set(p.name(), taken ? std::move(*taken) : p.default_value());
  }
  return out;
}

ParamMap clean_params(std::string_view tool, const std::optional<ParamMap>& params) {
  return params ? clean_params(tool, *params) : defaults(tool);
}

bool is_neutral(std::string_view tool, const ParamMap& params) {
  const ToolDef* t = find_tool(tool);
  if (!t) return true;
  if (t->switched) {
    const JsonValue* enabled = params.find("enabled");
    // A switched tool is neutral just when "enabled" is present and false; a missing or
    // non-boolean value counts as active.
    return enabled && enabled->as_bool() == std::optional<bool>(false);
  }
  for (const ParamDef& p : t->params) {
    const JsonValue* v = params.find(p.name());
    // A missing parameter counts as its default. Equality tells integer 0 from float 0.0, so
    // numbers should have passed through clean_params, which stores them as floats.
    if (v && !(*v == p.default_value())) return false;
  }
  return true;
}

float param_f32(const ParamMap& params, std::string_view name, float fallback) {
  const JsonValue* v = params.find(name);
  if (!v) return fallback;
  auto d = v->as_f64();
  return d ? static_cast<float>(*d) : fallback;
}

// The result views either the string inside `params` or the caller's fallback, so it must not
// outlive them.
std::string_view param_str(const ParamMap& params, std::string_view name,
                           std::string_view fallback) {
  const JsonValue* v = params.find(name);
  const std::string* s = v ? v->as_string() : nullptr;
  return s ? std::string_view(*s) : fallback;
}

}  // namespace tools
}  // namespace quenlory
