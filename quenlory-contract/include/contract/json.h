// The program's one JSON library: values with their number kinds kept apart,
// a parser with duplicate-key policies, a nesting limit and error positions,
// and compact or two-space pretty writers with the shortest float text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "contract/result.h"

namespace quenlory {

class JsonValue;

// Members of a JSON object. By default they stay in ascending byte order of
// their keys, one value per key. An insertion-order object keeps members in
// the order they were added; the parser can also keep repeated keys in such
// an object so that record readers can tell a member given twice.
class JsonObject {
 public:
  enum class Order : std::uint8_t { ByKey, Insertion };
  using Member = std::pair<std::string, JsonValue>;
  using const_iterator = std::vector<Member>::const_iterator;
  using iterator = std::vector<Member>::iterator;

  // Bodies touching the members follow JsonValue, which they need complete.
  JsonObject() noexcept;
  explicit JsonObject(Order order);
  JsonObject(std::initializer_list<Member> members);
  // Key-ordered: sorted once, the last of repeated keys kept. Insertion
  // order: the members as given, repeated keys included.
  static JsonObject from_members(std::vector<Member> members, Order order = Order::ByKey);

  Order order() const { return order_; }
  std::size_t size() const;
  bool empty() const;

  // The value of `key`; with repeated keys, the last one.
  const JsonValue* find(std::string_view key) const;
  JsonValue* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // How many members carry `key` (more than one only in objects parsed with
  // `JsonDuplicates::KeepAll`).
  std::size_t count(std::string_view key) const;

  // Sets `key` to `value`, replacing every earlier value of that key.
  void set(std::string key, JsonValue value);
  // Appends a member even when the key is already present (insertion order only).
  void append(std::string key, JsonValue value);
  // The value of `key`, inserting null when it is missing.
  JsonValue& operator[](std::string_view key);
  bool erase(std::string_view key);
  void clear();

  const_iterator begin() const;
  const_iterator end() const;
  iterator begin();
  iterator end();

  // Equal key sets with equal values, whatever the member order.
  friend bool operator==(const JsonObject& a, const JsonObject& b);

 private:
  std::vector<Member>::iterator lower_bound(std::string_view key);
  std::vector<Member> members_;
  Order order_ = Order::ByKey;
};

class JsonValue {
 public:
  using Array = std::vector<JsonValue>;
  using Object = JsonObject;
  // Signed holds negative integers only; a non-negative integer is Unsigned.
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

  JsonValue() = default;
  JsonValue(std::nullptr_t) {}
  JsonValue(bool b) : v_(b) {}
  template <typename I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
      JsonValue(I i) {
    if constexpr (std::is_signed_v<I>) {
      if (i < 0) {
        v_ = static_cast<std::int64_t>(i);
        return;
      }
    }
    v_ = static_cast<std::uint64_t>(i);
  }
  // A float that is not finite becomes null.
  JsonValue(double d);
  JsonValue(float f) : JsonValue(static_cast<double>(f)) {}
  JsonValue(const char* s) : v_(std::string(s)) {}
  JsonValue(std::string_view s) : v_(std::string(s)) {}
  JsonValue(std::string s) : v_(std::move(s)) {}
  JsonValue(Array a) : v_(std::move(a)) {}
  JsonValue(JsonObject o) : v_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_number() const;
  bool is_integer() const { return kind() == Kind::Unsigned || kind() == Kind::Signed; }
  bool is_float() const { return kind() == Kind::Float; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  std::optional<bool> as_bool() const;
  // Any number as a 64-bit float.
  std::optional<double> as_f64() const;
  // An integer that fits an unsigned 64-bit value.
  std::optional<std::uint64_t> as_u64() const;
  // An integer that fits a signed 64-bit value.
  std::optional<std::int64_t> as_i64() const;
  const std::string* as_string() const { return std::get_if<std::string>(&v_); }
  std::string* as_string() { return std::get_if<std::string>(&v_); }
  const Array* as_array() const { return std::get_if<Array>(&v_); }
  Array* as_array() { return std::get_if<Array>(&v_); }
  const JsonObject* as_object() const { return std::get_if<JsonObject>(&v_); }
  JsonObject* as_object() { return std::get_if<JsonObject>(&v_); }

  // Member of an object value, or null when this is no object or lacks `key`.
  const JsonValue* find(std::string_view key) const;

  // Byte offset of the value's first character in the text it was parsed
  // from (0 for values built in code).
  std::size_t source_offset() const { return offset_; }
  void set_source_offset(std::size_t offset) { offset_ = offset; }

  // Same kind and equal contents; the integer 1 differs from the float 1.0.
  friend bool operator==(const JsonValue& a, const JsonValue& b) { return a.v_ == b.v_; }

 private:
  std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array,
               JsonObject>
      v_;
  std::size_t offset_ = 0;
};

inline JsonObject::JsonObject() noexcept = default;
inline JsonObject::JsonObject(Order order) : order_(order) {}
inline std::size_t JsonObject::size() const { return members_.size(); }
inline bool JsonObject::empty() const { return members_.empty(); }
inline void JsonObject::clear() { members_.clear(); }
inline JsonObject::const_iterator JsonObject::begin() const { return members_.begin(); }
inline JsonObject::const_iterator JsonObject::end() const { return members_.end(); }
inline JsonObject::iterator JsonObject::begin() { return members_.begin(); }
inline JsonObject::iterator JsonObject::end() { return members_.end(); }

// An edit's parameter values by name, in ascending byte order of the names.
using ParamMap = JsonObject;

// ---- Reading ----

enum class JsonErrorKind : std::uint8_t {
  Eof,                 // text ended inside a value
  Syntax,              // an unexpected character
  TrailingCharacters,  // something other than white space after the value
  TrailingComma,       // a comma before "]" or "}"
  KeyMustBeString,
  InvalidNumber,     // "01", "1.", "-", "+1"
  NumberOutOfRange,  // beyond the 64-bit float range
  InvalidEscape,
  ControlCharacter,  // a raw character below U+0020 inside a string
  InvalidUnicode,    // unpaired surrogate or text that is not UTF-8
  TooDeep,           // nesting beyond the limit
  DuplicateKey,      // with JsonDuplicates::Error
};

struct JsonError {
  JsonErrorKind kind = JsonErrorKind::Syntax;
  std::string message;     // short lower-case text, such as "trailing comma"
  std::size_t offset = 0;  // byte offset of the offending character
  std::size_t line = 1;    // 1-based
  std::size_t column = 0;  // 1-based byte column within the line; 0 before its first byte
  // "{message} at line {line} column {column}"
  std::string describe() const;
};

enum class JsonDuplicates : std::uint8_t {
  KeepLast,  // a repeated key keeps the value of its last occurrence
  Error,     // a repeated key fails the parse
  KeepAll,   // objects keep every member in text order (record readers check)
};

struct JsonReadOptions {
  // Arrays and objects may nest this deep, the outermost counting as 1.
  int max_depth = 127;
  JsonDuplicates duplicates = JsonDuplicates::KeepLast;
  // Order of the objects built; KeepAll always builds insertion-order objects.
  JsonObject::Order order = JsonObject::Order::ByKey;
};

// Reads one JSON value surrounded only by white space (space, tab, line feed,
// carriage return). Integer literals without a minus sign that fit become
// unsigned, negative ones that fit signed; every other number ("-0" too) a
// 64-bit float, a magnitude beyond the float range being an error.
Result<JsonValue, JsonError> parse_json(std::string_view text, const JsonReadOptions& options = {});

// The literal of a number as written in `source`, the text `v` was parsed
// from ("1e2", "-0", "18446744073709551616"); empty when `v` is no number.
std::string_view json_number_text(std::string_view source, const JsonValue& v);

// Line and column of a byte offset, as JsonError reports them.
std::pair<std::size_t, std::size_t> json_line_column(std::string_view text, std::size_t offset);

// ---- Writing ----

// How a float is written: shortest digits that read back to the same value;
// positional (always with a point) when the decimal exponent of the first
// digit lies in [min_exp, max_exp], else d.ddde±x.
struct JsonFloatStyle {
  int min_exp = -5;
  int max_exp = 15;
  bool plus_exponent = false;  // "1e+16" rather than "1e16"
};

inline constexpr JsonFloatStyle kJsonFloat{-5, 15, false};
// The recipe text: 64-bit parameter floats and 32-bit record members.
inline constexpr JsonFloatStyle kRecipeFloat64{-5, 15, true};
inline constexpr JsonFloatStyle kRecipeFloat32{-6, 12, true};

// Shortest text of a float; "null" when it is not finite.
std::string json_float_text(double value, const JsonFloatStyle& style = kJsonFloat);
std::string json_float32_text(float value, const JsonFloatStyle& style = kRecipeFloat32);

struct JsonWriteOptions {
  bool pretty = false;  // two-space indentation, one member or element per line
  JsonFloatStyle floats = kJsonFloat;
  // JsonWriter::float32 writes the 64-bit text of the widened value.
  bool widen_float32 = false;
};

// Builds JSON text piece by piece, for writers that keep their own member
// order; commas, indentation and empty containers are handled here.
class JsonWriter {
 public:
  explicit JsonWriter(JsonWriteOptions options = {}) : opts_(options) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);

  void null();
  void boolean(bool b);
  void unsigned_int(std::uint64_t u);
  void signed_int(std::int64_t i);
  void float64(double d);
  void float32(float f, const JsonFloatStyle& style = kRecipeFloat32);
  void string(std::string_view s);
  void value(const JsonValue& v);
  // A key and its value.
  void string_member(std::string_view k, std::string_view s);
  void bool_member(std::string_view k, bool b);
  void float32_member(std::string_view k, float f);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void raw(std::string_view s);
  void open(char c);
  void close(char c);

  JsonWriteOptions opts_;
  std::string out_;
  // Per open container: whether it already holds an element.
  std::vector<bool> filled_;
  bool after_key_ = false;
};

std::string write_json(const JsonValue& value, const JsonWriteOptions& options = {});
// A string literal with JSON's escapes, quotes included.
void append_json_string(std::string& out, std::string_view s);

}  // namespace quenlory
