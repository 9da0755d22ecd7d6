// Reading one record of recipe JSON from a parsed value: members by key or by
// position, repeated record keys refused, typed conversions that keep the
// first problem and let the caller read on without checking each step.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contract/json.h"
#include "contract/recipe_json.h"
#include "contract/result.h"

namespace quenlory::recipe_json {

// "string \"x\"", "integer `3`", "map" ...: what a value is, for error texts.
std::string invalid_type(const JsonValue& v, std::string_view expected);
std::string unknown_variant(std::string_view text, std::span<const std::string_view> names);

// Nearest 32-bit float of any number; a magnitude beyond the 32-bit range is
// an error rather than an infinity, so that what is read always writes back.
Result<float, std::string> to_f32(const JsonValue& v);
// An array of exactly N numbers.
template <std::size_t N>
Result<std::array<float, N>, std::string> to_floats(const JsonValue& v) {
  const JsonValue::Array* a = v.as_array();
  if (!a) return err(invalid_type(v, "an array of " + std::to_string(N) + " numbers"));
  if (a->size() != N)
    return err("invalid length " + std::to_string(a->size()) + ", expected " + std::to_string(N) +
               " numbers");
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    auto f = to_f32((*a)[i]);
    if (!f) return err(std::move(f).error());
    out[i] = *f;
  }
  return out;
}
// An integer literal from 0 to `max`.
Result<std::uint64_t, std::string> to_uint(const JsonValue& v, std::uint64_t max);
// The variant's text, or an object whose one member names it with null (or,
// when `empty_object_value`, an empty object) as value.
Result<std::size_t, std::string> to_variant(const JsonValue& v,
                                            std::span<const std::string_view> names,
                                            bool empty_object_value = false);

class RecordReader {
 public:
  // `names` in declaration order; an array form needs `min_array` to
  // names.size() elements after `array_front` leading ones (a shape's tag).
  RecordReader(const JsonValue& v, std::string_view record, std::span<const std::string_view> names,
               std::size_t min_array, std::size_t array_front = 0);

  bool ok() const { return !failed_; }
  const ReadError& error() const { return error_; }
  // Keeps the first problem only.
  void fail(ReadError e);
  void fail(std::string message, std::size_t offset) {
    fail(ReadError{std::move(message), offset});
  }
  // Moves the first problem out as an error result.
  template <typename T>
  Result<T, ReadError> done(T value) {
    if (!ok()) return err(std::move(error_));
    return value;
  }

  // The member's value; null when missing, or when reading has failed.
  const JsonValue* raw(std::size_t i) const { return ok() ? slots_[i] : nullptr; }
  // Fails with "missing field" when the member is missing.
  const JsonValue* required(std::size_t i);
  // Missing or null: absent.
  const JsonValue* optional(std::size_t i);

  float f32(std::size_t i);
  template <std::size_t N>
  std::array<float, N> floats(std::size_t i) {
    return take(required(i), [](const JsonValue& v) { return to_floats<N>(v); });
  }
  bool boolean(std::size_t i);
  std::optional<bool> opt_boolean(std::size_t i);
  std::string text(std::size_t i);
  std::optional<std::string> opt_text(std::size_t i);
  std::uint64_t uint(std::size_t i, std::uint64_t max);
  template <typename E, std::size_t N>
  E variant(std::size_t i, const std::array<std::string_view, N>& names,
            bool empty_object_value = false) {
    return static_cast<E>(take(
        required(i), [&](const JsonValue& v) { return to_variant(v, names, empty_object_value); }));
  }
  // A nested record read by `read` (JsonValue -> Result<T, string>).
  template <typename T, typename F>
  T record(std::size_t i, F&& read) {
    return take(required(i), read);
  }
  template <typename T, typename F>
  std::optional<T> opt_record(std::size_t i, F&& read) {
    const JsonValue* v = optional(i);
    if (!v) return std::nullopt;
    return take(v, read);
  }
  template <typename T, typename F>
  std::vector<T> list(std::size_t i, F&& read) {
    std::vector<T> out;
    const JsonValue* v = required(i);
    if (!v) return out;
    const JsonValue::Array* a = v->as_array();
    if (!a) {
      fail(invalid_type(*v, "a sequence"), v->source_offset());
      return out;
    }
    out.reserve(a->size());
    for (const JsonValue& e : *a) {
      out.push_back(take(&e, read));
      if (!ok()) break;
    }
    return out;
  }

 private:
  template <typename F>
  auto take(const JsonValue* v, F&& read) -> std::decay_t<decltype(*read(*v))> {
    using T = std::decay_t<decltype(*read(*v))>;
    if (!v) return T{};
    auto r = read(*v);
    if (!r) {
      if constexpr (std::is_same_v<std::decay_t<decltype(r.error())>, ReadError>)
        fail(std::move(r).error());
      else
        fail(std::move(r).error(), v->source_offset());
      return T{};
    }
    return std::move(r).value();
  }

  std::span<const std::string_view> names_;
  std::vector<const JsonValue*> slots_;
  std::size_t offset_ = 0;  // of the record's value
  ReadError error_;
  bool failed_ = false;
};

}  // namespace quenlory::recipe_json
