// Reading parameter words of the command line.
#include "app/cli_params.h"

#include <cctype>
#include <charconv>
#include <limits>

namespace quenlory {

namespace {

// Turns "key=value" words into a typed ParamMap. parse_params splits each word and offers the
// value to parse_cli_float first, then tests for a boolean, and keeps the rest as text.
// parse_cli_float removes the sign, handles the words for infinity and not-a-number, and lets
// is_decimal check the grammar before std::from_chars converts the digits.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Only a is lowered, so b has to be lowercase already, as the literals passed below are.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// digits [. digits] | . digits, then an optional exponent.
bool is_decimal(std::string_view s) {
  size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, while "." and an empty
  // string fail.
  if (int_digits + frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    // An exponent mark needs digits after it, so "1e" and "1e+" are not numbers.
    if (!exp_digits) return false;
  }
  // Leftover characters make the whole text a non-number, so "12px" stays a string in
  // parse_params.
  return i == s.size();
}

}  // namespace

std::optional<double> parse_cli_float(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  // The sign is taken off here because std::from_chars does not accept a leading plus. Only one is
  // removed, so "+-5" fails in is_decimal.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  if (equals_ignoring_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  if (!is_decimal(body)) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (end != body.data() + body.size()) return std::nullopt;
  // Out of range: overflow reads as infinity, underflow as zero.
  if (ec == std::errc::result_out_of_range) {
    size_t e = body.find_first_of("eE");
    bool tiny = e != std::string_view::npos && body.substr(e + 1).starts_with('-');
    v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  // The sign goes back on last, so it also applies to zero and infinity: "-0" gives negative zero.
  return negative ? -v : v;
}

ParamMap parse_params(const std::vector<std::string>& words) {
  ParamMap map;
  for (const std::string& w : words) {
    // The first equals sign splits the word, so "a=b=c" gives key "a" and text "b=c". Words
    // without one are skipped without an error.
    size_t eq = w.find('=');
    if (eq == std::string::npos) continue;
    std::string key = w.substr(0, eq);
    std::string text = w.substr(eq + 1);
    if (auto f = parse_cli_float(text)) {
      map.set(std::move(key), JsonValue(*f));  // a non-finite float becomes null
    } else if (text == "true" || text == "false") {
      // The match is case-sensitive: "true" becomes a boolean, "True" stays text, and "1" was
      // already taken as a number.
      map.set(std::move(key), JsonValue(text == "true"));
    } else {
      map.set(std::move(key), JsonValue(std::move(text)));
    }
  }
  return map;
}

}  // namespace quenlory
