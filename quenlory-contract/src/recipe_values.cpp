// Key-ordered JsonValue forms of recipe records, for writers that build a
// value first and for comparing edits as values.
#include <limits>

#include "contract/recipe_json.h"

namespace quenlory::recipe_json {

JsonValue key_ordered(const JsonValue& v) {
  if (const JsonValue::Array* a = v.as_array()) {
    JsonValue::Array out;
    out.reserve(a->size());
    for (const auto& e : *a) out.push_back(key_ordered(e));
    return out;
  }
  if (const JsonObject* o = v.as_object()) {
    std::vector<JsonObject::Member> members;
    members.reserve(o->size());
    for (const auto& [k, m] : *o) members.emplace_back(k, key_ordered(m));
    return JsonObject::from_members(std::move(members));
  }
  return v;
}

// Values go through the text writer, with 32-bit floats written as their
// widened 64-bit values, and back; one description of every record serves both.
namespace {
template <typename T, typename W>
JsonValue as_value(const T& record, W write) {
  JsonWriteOptions opts;
  opts.widen_float32 = true;
  JsonWriter w(opts);
  write(w, record);
  JsonReadOptions deep;
  deep.max_depth = std::numeric_limits<int>::max();
  auto v = parse_json(w.text(), deep);
  return v ? std::move(v).value() : JsonValue();
}
}  // namespace

JsonValue mask_value(const Mask& m) { return as_value(m, write_mask); }
JsonValue shape_value(const MaskShape& s) { return as_value(s, write_shape); }
JsonValue stroke_value(const Stroke& s) { return as_value(s, write_stroke); }
JsonValue edit_value(const Edit& e) { return as_value(e, write_edit); }

}  // namespace quenlory::recipe_json
