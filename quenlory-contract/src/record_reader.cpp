// Member lookup and typed conversions of the recipe records' JSON.
#include "record_reader.h"

#include <cmath>
#include <limits>

namespace quenlory::recipe_json {

// Strings are quoted and escaped as JSON, so control characters or quotes in the input cannot
// garble the message. Arrays and objects are named by kind only, which keeps messages short.
std::string describe_value(const JsonValue& v) {
  switch (v.kind()) {
    case JsonValue::Kind::Null:
      return "null";
    case JsonValue::Kind::Bool:
      return *v.as_bool() ? "boolean `true`" : "boolean `false`";
    case JsonValue::Kind::Unsigned:
      return "integer `" + std::to_string(*v.as_u64()) + "`";
    case JsonValue::Kind::Signed:
      return "integer `" + std::to_string(*v.as_i64()) + "`";
    case JsonValue::Kind::Float:
      return "floating point `" + json_float_text(*v.as_f64()) + "`";
    case JsonValue::Kind::String: {
      std::string s = "string ";
      append_json_string(s, *v.as_string());
      return s;
    }
    case JsonValue::Kind::Array:
      return "sequence";
    case JsonValue::Kind::Object:
      return "map";
  }
  return "value";
}

std::string invalid_type(const JsonValue& v, std::string_view expected) {
  return "invalid type: " + describe_value(v) + ", expected " + std::string(expected);
}

// For the text "x" and the layer kinds this gives: unknown variant `x`, expected one of `photo`,
// `image`. The words "one of" are dropped when there is a single name.
std::string unknown_variant(std::string_view text, std::span<const std::string_view> names) {
  std::string s = "unknown variant `" + std::string(text) + "`, expected ";
  if (names.size() > 1) s += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) s += ", ";
    s += '`';
    s += names[i];
    s += '`';
  }
  return s;
}

Result<float, std::string> to_f32(const JsonValue& v) {
  if (auto u = v.as_u64()) return static_cast<float>(*u);
  if (v.kind() == JsonValue::Kind::Signed) return static_cast<float>(*v.as_i64());
  if (v.is_float()) {
    double d = *v.as_f64();
    float f = static_cast<float>(d);
    // Only a finite number that becomes infinite is refused, such as 1e39. One that is merely too
    // precise is rounded.
    if (std::isinf(f) && std::isfinite(d))
      return err("number " + json_float_text(d) + " out of range of a 32-bit float");
    return f;
  }
  return err(invalid_type(v, "a number"));
}

// A wrong type and a value that is too large get different messages. With a maximum of 255, 300
// gives: invalid value: integer `300`, expected an integer from 0 to 255.
Result<std::uint64_t, std::string> to_uint(const JsonValue& v, std::uint64_t max) {
  auto u = v.as_u64();
  if (!u) return err(invalid_type(v, "an integer from 0 to " + std::to_string(max)));
  if (*u > max)
    return err("invalid value: " + describe_value(v) + ", expected an integer from 0 to " +
               std::to_string(max));
  return *u;
}

// Returns the position in `names`, which RecordReader::variant casts to the enumerator. With the
// blend names, both "multiply" and {"multiply": null} give 1.
Result<std::size_t, std::string> to_variant(const JsonValue& v,
                                            std::span<const std::string_view> names,
                                            bool empty_object_value) {
  auto index_of = [&](std::string_view text) -> Result<std::size_t, std::string> {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == text) return i;
    return err(unknown_variant(text, names));
  };
  if (const std::string* s = v.as_string()) return index_of(*s);
  if (const JsonObject* o = v.as_object()) {
    // The size has to be checked before begin() is dereferenced, as an empty object has no first
    // member.
    if (o->size() != 1) return err(std::string("expected an enum given as one key"));
    const auto& [key, inner] = *o->begin();
    // The key is looked up before its value is examined, so an unknown name is reported ahead of a
    // wrong inner value.
    auto index = index_of(key);
    if (!index) return index;
    bool empty_object = inner.as_object() && inner.as_object()->empty();
    if (!inner.is_null() && !(empty_object_value && empty_object))
      return err(invalid_type(inner, "unit variant"));
    return index;
  }
  return err(invalid_type(v, "a string or an enum object"));
}

// Fills the slots with pointers into `v`, so `v` must stay alive and unchanged while the reader is
// used. Unknown keys are ignored, and slots without a member stay null. A problem found here is
// not thrown but kept, and comes out through done.
RecordReader::RecordReader(const JsonValue& v, std::string_view record,
                           std::span<const std::string_view> names, std::size_t min_array,
                           std::size_t array_front)
    : names_(names), slots_(names.size(), nullptr), offset_(v.source_offset()) {
  if (const JsonObject* o = v.as_object()) {
    for (const auto& [key, value] : *o) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] != key) continue;
        // A set slot means the key was seen before. This also catches a first value of null, since
        // the slot then points to a null value and is not itself a null pointer.
        if (slots_[i]) {
          fail("duplicate field `" + key + "`", value.source_offset());
          return;
        }
        slots_[i] = &value;
      }
    }
    return;
  }
  if (const JsonValue::Array* a = v.as_array()) {
    // The sizes are unsigned, so an array shorter than its leading part is counted as 0 elements;
    // a plain subtraction would wrap to a huge number.
    std::size_t n = a->size() < array_front ? 0 : a->size() - array_front;
    if (n < min_array || n > names.size()) {
      // The text names just the two ends of the range. An edit array of 3 gives: invalid length 3,
      // expected an edit with 4 or 5 elements.
      std::string expected = min_array == names.size() ? std::to_string(names.size())
                                                       : std::to_string(min_array) + " or " +
                                                             std::to_string(names.size());
      fail("invalid length " + std::to_string(a->size()) + ", expected " + std::string(record) +
               " with " + expected + " elements",
           offset_);
      return;
    }
    for (std::size_t i = 0; i < n; ++i) slots_[i] = &(*a)[array_front + i];
    return;
  }
  fail(invalid_type(v, record), offset_);
}

void RecordReader::fail(ReadError e) {
  if (failed_) return;
  failed_ = true;
  error_ = std::move(e);
}

// After an earlier failure this returns null without adding a message, and take turns that null
// into a default value. A missing member has no position of its own, so the record's offset is
// reported. A member written as null counts as present and is left to the conversion to judge.
const JsonValue* RecordReader::required(std::size_t i) {
  if (!ok()) return nullptr;
  if (!slots_[i]) fail("missing field `" + std::string(names_[i]) + "`", offset_);
  return slots_[i];
}

const JsonValue* RecordReader::optional(std::size_t i) {
  const JsonValue* v = raw(i);
  return v && !v->is_null() ? v : nullptr;
}

float RecordReader::f32(std::size_t i) { return take(required(i), to_f32); }

bool RecordReader::boolean(std::size_t i) {
  return take(required(i), [](const JsonValue& v) -> Result<bool, std::string> {
    if (auto b = v.as_bool()) return *b;
    return err(invalid_type(v, "a boolean"));
  });
}

// A value that is neither null nor a boolean is recorded as a failure as well as returning
// nullopt, so it is not mistaken for an absent member once done is called.
std::optional<bool> RecordReader::opt_boolean(std::size_t i) {
  const JsonValue* v = optional(i);
  if (!v) return std::nullopt;
  if (auto b = v->as_bool()) return *b;
  fail(invalid_type(*v, "a boolean"), v->source_offset());
  return std::nullopt;
}

namespace {
Result<std::string, std::string> to_text(const JsonValue& v) {
  if (const std::string* s = v.as_string()) return *s;
  return err(invalid_type(v, "a string"));
}
}  // namespace

std::string RecordReader::text(std::size_t i) { return take(required(i), to_text); }

std::optional<std::string> RecordReader::opt_text(std::size_t i) {
  const JsonValue* v = optional(i);
  if (!v) return std::nullopt;
  // If the value is not a string, the result holds an empty text and not nullopt. That does not
  // reach the caller of the record's read function, because done returns the error.
  return take(v, to_text);
}

std::uint64_t RecordReader::uint(std::size_t i, std::uint64_t max) {
  return take(required(i), [max](const JsonValue& v) { return to_uint(v, max); });
}

}  // namespace quenlory::recipe_json
