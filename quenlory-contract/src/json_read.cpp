// JSON text to JsonValue: the grammar of RFC 8259 with number kinds kept
// apart, a nesting limit, duplicate-key policies and error positions.
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "contract/json.h"

namespace quenlory {
namespace {

// A recursive-descent parser over one text. Every parsing method moves pos_ forward and returns
// false once error_ is filled in, and its callers pass that false straight up. An instance serves
// one run, since neither pos_ nor error_ is reset.
class Parser {
 public:
  Parser(std::string_view text, const JsonReadOptions& opts) : s_(text), opts_(opts) {}

  Result<JsonValue, JsonError> run() {
    skip_ws();
    JsonValue v;
    if (!value(v, 0)) return err(std::move(error_));
    skip_ws();
    // Exactly one value is allowed, with white space around it. "1 2" parses the 1 and then fails
    // at offset 2.
    if (pos_ < s_.size()) {
      fail(JsonErrorKind::TrailingCharacters, "trailing characters");
      return err(std::move(error_));
    }
    return v;
  }

 private:
  // Returns false so that a caller can report and leave in one statement. The line and column are
  // found by scanning the text from its start, a cost paid only on failure.
  bool fail(JsonErrorKind kind, const char* message, std::size_t at) {
    error_.kind = kind;
    error_.message = message;
    error_.offset = at;
    auto [line, column] = json_line_column(s_, at);
    error_.line = line;
    error_.column = column;
    return false;
  }
  bool fail(JsonErrorKind kind, const char* message) { return fail(kind, message, pos_); }
  bool fail_eof(const char* what) { return fail(JsonErrorKind::Eof, what, s_.size()); }

  void skip_ws() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      // Just the four white-space bytes of JSON; a no-break space or other Unicode space is a
      // syntax error between tokens.
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  // Compares byte by byte to tell a cut-off word from a wrong one: "nul" ends in Eof, "nux" in a
  // syntax error at the x. What follows the word is not checked here, so the x of "nullx" is
  // rejected by whichever method reads on.
  bool literal(std::string_view word) {
    for (char c : word) {
      if (pos_ >= s_.size()) return fail_eof("EOF while parsing a value");
      if (s_[pos_] != c) return fail(JsonErrorKind::Syntax, "expected ident");
      ++pos_;
    }
    return true;
  }

  // Chooses the method from the first byte, without skipping white space, so callers must do that
  // first. `depth` counts the containers around this value. After a false return the content of
  // `out` is meaningless.
  bool value(JsonValue& out, int depth) {
    if (pos_ >= s_.size()) return fail_eof("EOF while parsing a value");
    std::size_t start = pos_;
    bool ok = true;
    switch (s_[pos_]) {
      case 'n':
        ok = literal("null");
        out = JsonValue();
        break;
      case 't':
        ok = literal("true");
        out = JsonValue(true);
        break;
      case 'f':
        ok = literal("false");
        out = JsonValue(false);
        break;
      case '"': {
        std::string str;
        ok = string(str);
        out = JsonValue(std::move(str));
        break;
      }
      case '[':
        ok = array(out, depth + 1);
        break;
      case '{':
        ok = object(out, depth + 1);
        break;
      default:
        if (s_[pos_] == '-' || (s_[pos_] >= '0' && s_[pos_] <= '9'))
          ok = number(out);
        else
          return fail(JsonErrorKind::Syntax, "expected value");
    }
    // Set last, because the assignments above replace the whole value and would lose it.
    // json_number_text needs this offset to find the literal again.
    out.set_source_offset(start);
    return ok;
  }

  bool enter(int depth) {
    // Bounds the recursion, and with it the stack used by hostile or broken nesting. The test
    // precedes the step over the bracket, so the error points at the bracket itself: with a limit
    // of 2, the third of "[[[" fails at offset 2.
    if (depth > opts_.max_depth) return fail(JsonErrorKind::TooDeep, "recursion limit exceeded");
    ++pos_;
    skip_ws();
    return true;
  }

  bool array(JsonValue& out, int depth) {
    if (!enter(depth)) return false;
    JsonValue::Array items;
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      out = JsonValue(std::move(items));
      return true;
    }
    for (;;) {
      // The element is parsed in place. The reference stays valid because nested arrays fill
      // vectors of their own and this one does not grow until the next turn.
      items.emplace_back();
      if (!value(items.back(), depth)) return false;
      skip_ws();
      if (pos_ >= s_.size()) return fail_eof("EOF while parsing a list");
      // The byte is consumed before it is judged, hence the `pos_ - 1` in the error below.
      char c = s_[pos_++];
      if (c == ']') break;
      if (c != ',') return fail(JsonErrorKind::Syntax, "expected `,` or `]`", pos_ - 1);
      skip_ws();
      // Looking for the bracket here gives a more exact error than letting value fail on it.
      // "[1,]" reports a trailing comma at offset 3.
      if (pos_ < s_.size() && s_[pos_] == ']')
        return fail(JsonErrorKind::TrailingComma, "trailing comma");
    }
    out = JsonValue(std::move(items));
    return true;
  }

  bool object(JsonValue& out, int depth) {
    if (!enter(depth)) return false;
    // Keeping repeated keys implies insertion order, whatever order the options ask for.
    const bool keep_all = opts_.duplicates == JsonDuplicates::KeepAll;
    const auto order = keep_all ? JsonObject::Order::Insertion : opts_.order;
    // Key-ordered objects are sorted once at the end; the others need to see
    // repeated keys as they come.
    const bool track = !keep_all && (opts_.duplicates == JsonDuplicates::Error ||
                                     order == JsonObject::Order::Insertion);
    std::vector<JsonObject::Member> members;
    // Maps a key to its index in `members`. An index survives the vector's reallocations, which an
    // iterator or pointer would not.
    std::unordered_map<std::string, std::size_t> seen;
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      out = JsonValue(JsonObject(order));
      return true;
    }
    for (;;) {
      if (pos_ >= s_.size()) return fail_eof("EOF while parsing an object");
      if (s_[pos_] != '"') return fail(JsonErrorKind::KeyMustBeString, "key must be a string");
      // Saved now because a duplicate is noticed only after its value has been parsed, when pos_
      // is far beyond the key.
      std::size_t key_at = pos_;
      std::string key;
      if (!string(key)) return false;
      skip_ws();
      if (pos_ >= s_.size()) return fail_eof("EOF while parsing an object");
      if (s_[pos_] != ':') return fail(JsonErrorKind::Syntax, "expected `:`");
      ++pos_;
      skip_ws();
      JsonValue v;
      if (!value(v, depth)) return false;
      // Without tracking, each member counts as fresh and is appended, so `at` is dereferenced
      // only when it came from the map. The map takes a copy of the key, as the original is moved
      // into `members`. In insertion order, {"a":1,"b":2,"a":3} ends as a = 3, b = 2.
      auto [at, fresh] =
          track ? seen.try_emplace(key, members.size()) : std::pair{seen.end(), true};
      if (fresh) {
        members.emplace_back(std::move(key), std::move(v));
      } else if (opts_.duplicates == JsonDuplicates::Error) {
        return fail(JsonErrorKind::DuplicateKey, "duplicate key", key_at);
      } else {
        members[at->second].second = std::move(v);  // first place, last value
      }
      skip_ws();
      if (pos_ >= s_.size()) return fail_eof("EOF while parsing an object");
      char c = s_[pos_++];
      if (c == '}') break;
      if (c != ',') return fail(JsonErrorKind::Syntax, "expected `,` or `}`", pos_ - 1);
      skip_ws();
      if (pos_ < s_.size() && s_[pos_] == '}')
        return fail(JsonErrorKind::TrailingComma, "trailing comma");
    }
    out = JsonValue(JsonObject::from_members(std::move(members), order));
    return true;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // Checks the grammar by hand first, because from_chars is laxer than JSON and would take "01" or
  // "1." in part or whole. Then 42 becomes an unsigned integer, -7 a signed one, and anything with
  // a point or exponent a double, so 1e2 is 100.0.
  bool number(JsonValue& out) {
    std::size_t start = pos_;
    bool negative = s_[pos_] == '-';
    if (negative) ++pos_;
    if (pos_ >= s_.size()) return fail_eof("EOF while parsing a value");
    if (!digit(s_[pos_])) return fail(JsonErrorKind::InvalidNumber, "invalid number");
    std::size_t int_start = pos_;
    // A leading zero must stand alone before the point or exponent; "01" fails at the 1.
    if (s_[pos_] == '0') {
      ++pos_;
      if (pos_ < s_.size() && digit(s_[pos_]))
        return fail(JsonErrorKind::InvalidNumber, "invalid number");
    } else {
      while (pos_ < s_.size() && digit(s_[pos_])) ++pos_;
    }
    std::size_t int_end = pos_;
    bool is_float = false;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      is_float = true;
      ++pos_;
      if (pos_ >= s_.size()) return fail_eof("EOF while parsing a value");
      if (!digit(s_[pos_])) return fail(JsonErrorKind::InvalidNumber, "invalid number");
      while (pos_ < s_.size() && digit(s_[pos_])) ++pos_;
    }
    long long exponent = 0;
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      is_float = true;
      ++pos_;
      bool exp_negative = false;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-'))
        exp_negative = s_[pos_++] == '-';
      if (pos_ >= s_.size()) return fail_eof("EOF while parsing a value");
      if (!digit(s_[pos_])) return fail(JsonErrorKind::InvalidNumber, "invalid number");
      while (pos_ < s_.size() && digit(s_[pos_])) {
        // Stops growing at a billion, so the largest result is 9,999,999,999 and a long run of
        // digits cannot overflow. The remaining digits are still consumed. The number serves
        // decimal_exponent; the conversion itself reads the text.
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (s_[pos_] - '0');
        ++pos_;
      }
      if (exp_negative) exponent = -exponent;
    }
    std::string_view text = s_.substr(start, pos_ - start);
    // An integer too large for 64 bits falls through to the double conversion, as
    // 18446744073709551616 does. So does "-0", since an integer cannot keep the sign of zero.
    if (!is_float) {
      std::string_view digits = s_.substr(int_start, int_end - int_start);
      if (!negative) {
        std::uint64_t u = 0;
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), u);
        if (r.ec == std::errc()) {
          out = JsonValue(u);
          return true;
        }
      } else if (digits != "0") {
        std::int64_t i = 0;
        // Parses the text with its minus sign, so the lowest value, -9223372036854775808, fits
        // too.
        auto r = std::from_chars(text.data(), text.data() + text.size(), i);
        if (r.ec == std::errc()) {
          out = JsonValue(i);
          return true;
        }
      }
    }
    double d = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    // from_chars gives the same code for too large and too small, so the decimal exponent decides.
    // 1e400 has 400 and is an error; 1e-400 has -400 and becomes zero, with the sign kept for
    // -1e-400.
    if (r.ec == std::errc::result_out_of_range) {
      if (decimal_exponent(text, exponent) >= 0)
        return fail(JsonErrorKind::NumberOutOfRange, "number out of range", start);
      d = negative ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
      return fail(JsonErrorKind::InvalidNumber, "invalid number", start);
    }
    out = JsonValue(d);
    return true;
  }

  // Decimal exponent of the first significant digit of a number literal whose
  // exponent part is `exponent`; tells an overflow from an underflow.
  static long long decimal_exponent(std::string_view text, long long exponent) {
    // Works on the text, since no usable double exists at this point. "123.4e5" has its first
    // significant digit two places above the units, giving 2 + 5 = 7; in "0.0012e3" it is the
    // third decimal, giving -3 + 3 = 0.
    std::string_view mantissa = text.substr(0, text.find_first_of("eE"));
    std::size_t point = mantissa.find('.');
    std::string_view int_part = mantissa.substr(0, point);
    if (!int_part.empty() && int_part[0] == '-') int_part.remove_prefix(1);
    for (std::size_t i = 0; i < int_part.size(); ++i)
      if (int_part[i] != '0') return static_cast<long long>(int_part.size() - 1 - i) + exponent;
    if (point != std::string_view::npos)
      for (std::size_t j = point + 1; j < mantissa.size(); ++j)
        if (mantissa[j] != '0') return -static_cast<long long>(j - point) + exponent;
    // No digit but zero was found; the lowest value makes number treat the literal as zero rather
    // than an overflow.
    return std::numeric_limits<long long>::min();
  }

  // Reads exactly four digits in either case, starting after the "u"; on a bad digit pos_ stays on
  // it, so the error points there.
  bool hex4(unsigned& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= s_.size()) return fail_eof("EOF while parsing a string");
      char c = s_[pos_];
      unsigned d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return fail(JsonErrorKind::InvalidEscape, "invalid escape");
      out = out * 16 + d;
      ++pos_;
    }
    return true;
  }

  // Expects a scalar value: string has already rejected lone surrogates and combined pairs. U+00E9
  // takes the second branch and becomes the bytes C3 A9.
  static void put_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Length of the UTF-8 sequence at pos_, or 0 when it is not well-formed.
  std::size_t utf8_length() const {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s_[pos_ + i]); };
    // Tests the bound before reading, so a sequence cut off by the end of the text counts as
    // malformed.
    auto cont = [&](std::size_t i) { return pos_ + i < s_.size() && (b(i) & 0xC0) == 0x80; };
    unsigned c = b(0);
    // C0 and C1 are left out because they could only begin overlong forms. They, stray
    // continuation bytes and F5 and above reach the final return of 0.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
      if (!cont(1) || !cont(2)) return 0;
      if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
      if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
      return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
      if (!cont(1) || !cont(2) || !cont(3)) return 0;
      // The second byte settles the edges: below 90 after F0 is overlong, and 90 or more after F4
      // lies above U+10FFFF.
      if (c == 0xF0 && b(1) < 0x90) return 0;
      if (c == 0xF4 && b(1) >= 0x90) return 0;
      return 4;
    }
    return 0;
  }

  // Expects pos_ on the opening quote and leaves it after the closing one. It appends to `out`, so
  // callers pass an empty string. Used for keys as well as values.
  bool string(std::string& out) {
    ++pos_;  // opening quote
    for (;;) {
      // Plain ASCII is copied in whole runs; the loop stops at a byte that needs a decision:
      // quote, backslash, control or non-ASCII.
      std::size_t run = pos_;
      while (pos_ < s_.size()) {
        unsigned char c = s_[pos_];
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++pos_;
      }
      out.append(s_.substr(run, pos_ - run));
      if (pos_ >= s_.size()) return fail_eof("EOF while parsing a string");
      unsigned char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20)
        return fail(JsonErrorKind::ControlCharacter,
                    "control character (\\u0000-\\u001F) found while parsing a string");
      if (c >= 0x80) {
        std::size_t n = utf8_length();
        if (n == 0) return fail(JsonErrorKind::InvalidUnicode, "invalid unicode code point");
        out.append(s_.substr(pos_, n));
        pos_ += n;
        continue;
      }
      // Backslash.
      std::size_t esc_at = pos_;
      ++pos_;
      if (pos_ >= s_.size()) return fail_eof("EOF while parsing a string");
      char e = s_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF)
            return fail(JsonErrorKind::InvalidUnicode, "lone trailing surrogate in hex escape",
                        esc_at);
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ + 1 >= s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u')
              return fail(JsonErrorKind::InvalidUnicode, "lone leading surrogate in hex escape",
                          esc_at);
            pos_ += 2;
            unsigned low;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF)
              return fail(JsonErrorKind::InvalidUnicode, "lone leading surrogate in hex escape",
                          esc_at);
            // Each half carries ten bits. D83D and DE00 give 10000 + F400 + 200 = 1F600, in
            // hexadecimal.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          put_utf8(out, cp);
          break;
        }
        default:
          return fail(JsonErrorKind::InvalidEscape, "invalid escape", pos_ - 1);
      }
    }
  }

  // Neither the text nor the options are owned; both must outlive the parser.
  std::string_view s_;
  const JsonReadOptions& opts_;
  std::size_t pos_ = 0;
  JsonError error_;
};

}  // namespace

Result<JsonValue, JsonError> parse_json(std::string_view text, const JsonReadOptions& options) {
  return Parser(text, options).run();
}

// `source` must be the very text that `v` was parsed from, as only the offset ties them together.
// The result is a view into it, or empty when `v` is not a number or its offset lies outside. The
// literal ends at the first byte no number can contain, such as a comma or bracket.
std::string_view json_number_text(std::string_view source, const JsonValue& v) {
  if (!v.is_number() || v.source_offset() >= source.size()) return {};
  std::string_view rest = source.substr(v.source_offset());
  std::size_t n = rest.find_first_not_of("0123456789+-.eE");
  return rest.substr(0, n);
}

std::pair<std::size_t, std::size_t> json_line_column(std::string_view text, std::size_t offset) {
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i)
    if (text[i] == '\n') ++line, line_start = i + 1;
  // The offending byte's 1-based column; at the end of the text, the last byte's.
  std::size_t column = offset < text.size() ? offset - line_start + 1 : offset - line_start;
  return {line, column};
}

std::string JsonError::describe() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace quenlory
