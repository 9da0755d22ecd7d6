// Parameter readers shared by the uniform packer, the placement and the
// inputs of the tool passes.
#include "engine/params.h"

#include "engine/tool_uniforms.h"

namespace quenlory::params {

// Turns a parameter map into the plain floats, points, colours and flags that passes take. The
// readers that look a key up themselves treat a missing key and a value of another type alike; the
// rest leave that to the tools helpers.
float num(const ParamMap& p, std::string_view key, float fallback) {
  return tools::param_f32(p, key, fallback);
}

// The fallback is in percent too, as it goes through the same division: 80 comes out as 0.8.
float pct(const ParamMap& p, std::string_view key, float fallback) {
  return num(p, key, fallback) / 100;
}

std::array<float, 2> point(const ParamMap& p, std::string_view key, std::array<float, 2> fallback) {
  const JsonValue* v = p.find(key);
  const JsonValue::Array* a = v ? v->as_array() : nullptr;
  if (!a || a->empty()) return fallback;
  auto x = (*a)[0].as_f64();
  // A one-element array is accepted and takes its y from the fallback.
  auto y = a->size() > 1 ? (*a)[1].as_f64() : std::nullopt;
  return {x ? float(*x) : 0.5f, y ? float(*y) : fallback[1]};
}

std::array<float, 3> colour(const ParamMap& p, std::string_view key, std::string_view fallback) {
  return uniforms::hex_to_linear(tools::param_str(p, key, fallback));
}

// The result is the match's position in the list, so reordering the options changes the number
// handed on.
float choice(const ParamMap& p, std::string_view key,
             std::initializer_list<std::string_view> options, float otherwise) {
  const JsonValue* v = p.find(key);
  const std::string* s = v ? v->as_string() : nullptr;
  if (!s) return otherwise;
  float i = 0;
  for (std::string_view o : options) {
    if (*s == o) return i;
    ++i;
  }
  return otherwise;
}

// Not the opposite of is_false: a missing or non-boolean value makes both return false.
bool is_true(const ParamMap& p, std::string_view key) {
  const JsonValue* v = p.find(key);
  return v && v->as_bool() == std::optional<bool>(true);
}

bool is_false(const ParamMap& p, std::string_view key) {
  const JsonValue* v = p.find(key);
  return v && v->as_bool() == std::optional<bool>(false);
}

std::string_view text(const ParamMap& p, std::string_view key) {
  return tools::param_str(p, key, {});
}

}  // namespace quenlory::params
