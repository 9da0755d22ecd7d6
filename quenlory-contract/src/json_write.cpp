// JsonValue to text: compact or two-space pretty layout, JSON string escapes
// and the shortest float text that reads back to the same value.
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "contract/json.h"

namespace quenlory {
namespace {

// `sci` is the shortest scientific text from to_chars ("-1.25e-07").
std::string layout_float(std::string_view sci, const JsonFloatStyle& style) {
  // The text is taken apart into sign, bare digits and exponent, then laid out again. For
  // -1.25e-07 these are a minus, 125 and -7.
  std::string out;
  if (!sci.empty() && sci[0] == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Zero has no meaningful exponent, and a negative zero keeps the sign already written.
  if (digits == "0") exponent = 0;
  if (exponent >= style.min_exp && exponent <= style.max_exp) {
    if (exponent >= 0) {
      // An exponent of n puts n + 1 digits before the point.
      std::size_t int_len = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= int_len) {
        // 1.5e+02 has digits 15 and int_len 3, so one zero is added and the result is 150.0. The
        // trailing .0 keeps the text recognisable as a float.
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        // 1.2345e+03 has int_len 4 and splits into 1234 and 5, giving 1234.5.
        out += digits.substr(0, int_len);
        out += '.';
        out += digits.substr(int_len);
      }
    } else {
      out += "0.";
      // The first digit sits at decimal place -exponent, so 1.25e-03 needs two zeros and becomes
      // 0.00125.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
    return out;
  }
  // Outside the style's range the exponent is written without padding, so 1.25e-07 comes out as
  // 1.25e-7.
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'e';
  if (exponent < 0)
    out += '-';
  else if (style.plus_exponent)
    out += '+';
  out += std::to_string(std::abs(exponent));
  return out;
}

// F stays float or double up to to_chars, because the shortest digits depend on the type: 0.1f is
// 0.1 as a float but 0.10000000149011612 as a double.
template <typename F>
std::string float_text(F value, const JsonFloatStyle& style) {
  if (!std::isfinite(value)) return "null";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  return layout_float(std::string_view(buf, r.ptr - buf), style);
}

}  // namespace

std::string json_float_text(double value, const JsonFloatStyle& style) {
  return float_text(value, style);
}

std::string json_float32_text(float value, const JsonFloatStyle& style) {
  return float_text(value, style);
}

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : s) {
    // Working on the unsigned byte keeps values from 0x80 up out of the control range below; a
    // signed char would compare as negative.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          // Bytes from 0x80 up are copied as they are, so UTF-8 text passes through unescaped.
          out += ch;
        }
    }
  }
  out += '"';
}

void JsonWriter::raw(std::string_view s) { out_ += s; }

// Runs ahead of each key, scalar and opening bracket and decides on comma and indentation. filled_
// has one entry per open container, telling whether anything has been written in it.
void JsonWriter::before_value() {
  if (after_key_) {
    // The value after a key belongs to the same member, so it gets neither comma nor new line.
    after_key_ = false;
    return;
  }
  if (filled_.empty()) return;
  if (filled_.back()) out_ += ',';
  filled_.back() = true;
  if (opts_.pretty) {
    out_ += '\n';
    out_.append(2 * filled_.size(), ' ');
  }
}

void JsonWriter::open(char c) {
  before_value();
  out_ += c;
  // Pushed after before_value, which must still act on the enclosing container.
  filled_.push_back(false);
}

void JsonWriter::close(char c) {
  // Needs an open container, since back() on an empty filled_ is undefined.
  bool filled = filled_.back();
  filled_.pop_back();
  // An empty container closes on the same line, as [] or {}, even in pretty layout.
  if (opts_.pretty && filled) {
    out_ += '\n';
    out_.append(2 * filled_.size(), ' ');
  }
  out_ += c;
}

void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::key(std::string_view k) {
  before_value();
  append_json_string(out_, k);
  out_ += opts_.pretty ? ": " : ":";
  // The next call must write this key's value, as the flag suppresses its separator.
  after_key_ = true;
}

void JsonWriter::null() {
  before_value();
  raw("null");
}

void JsonWriter::boolean(bool b) {
  before_value();
  raw(b ? "true" : "false");
}

void JsonWriter::unsigned_int(std::uint64_t u) {
  before_value();
  out_ += std::to_string(u);
}

void JsonWriter::signed_int(std::int64_t i) {
  before_value();
  out_ += std::to_string(i);
}

void JsonWriter::float64(double d) {
  before_value();
  out_ += json_float_text(d, opts_.floats);
}

void JsonWriter::float32(float f, const JsonFloatStyle& style) {
  before_value();
  // When widening, the float is converted to double and the writer's own float style replaces the
  // one passed in.
  out_ += opts_.widen_float32 ? json_float_text(f, opts_.floats) : json_float32_text(f, style);
}

void JsonWriter::string(std::string_view s) {
  before_value();
  append_json_string(out_, s);
}

// Each kind maps to the accessor for exactly that kind, so the optionals dereferenced here hold a
// value. Arrays and objects recurse, one call level per nesting level.
void JsonWriter::value(const JsonValue& v) {
  switch (v.kind()) {
    case JsonValue::Kind::Null:
      null();
      break;
    case JsonValue::Kind::Bool:
      boolean(*v.as_bool());
      break;
    case JsonValue::Kind::Unsigned:
      unsigned_int(*v.as_u64());
      break;
    case JsonValue::Kind::Signed:
      signed_int(*v.as_i64());
      break;
    case JsonValue::Kind::Float:
      float64(*v.as_f64());
      break;
    case JsonValue::Kind::String:
      string(*v.as_string());
      break;
    case JsonValue::Kind::Array:
      begin_array();
      for (const auto& e : *v.as_array()) value(e);
      end_array();
      break;
    case JsonValue::Kind::Object:
      begin_object();
      // Members are written in stored order, repeated keys included.
      for (const auto& [k, m] : *v.as_object()) {
        key(k);
        value(m);
      }
      end_object();
      break;
  }
}

void JsonWriter::string_member(std::string_view k, std::string_view s) {
  key(k);
  string(s);
}

void JsonWriter::bool_member(std::string_view k, bool b) {
  key(k);
  boolean(b);
}

void JsonWriter::float32_member(std::string_view k, float f) {
  key(k);
  float32(f);
}

std::string write_json(const JsonValue& value, const JsonWriteOptions& options) {
  JsonWriter w(options);
  w.value(value);
  return w.take();
}

}  // namespace quenlory
