// Reader of Lightroom's develop-settings text, a Lua table of settings: one
// forward pass, lenient, never failing. Tables inside values are scanned with
// a depth counter, never by recursion.
#include <locale.h>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "catalog/lightroom/crs.h"
#include "contract/utf8.h"

namespace quenlory::lightroom::crs {

namespace {

// Reads named settings from Lua table text by moving one position forward through it. crs_from_lua
// walks the entries and parse_value picks a reader by the first character of each value. Every
// reader returns the value, empty if it was not understood, and in next the position to go on
// from. The entry loop depends on next growing and stops when it does not. Numbers, alone or
// inside a table, are judged by read_decimal.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }

// White space and "--" comments up to the line feed (or the end).
size_t skip_separators(std::string_view t, size_t i) {
  while (i < t.size()) {
    if (is_space(t[i])) {
      ++i;
    } else if (t[i] == '-' && i + 1 < t.size() && t[i + 1] == '-') {
      const size_t lf = t.find('\n', i + 2);
      i = lf == std::string_view::npos ? t.size() : lf;
    } else {
      break;
    }
  }
  return i;
}

// Only a is lowered, so b must be given in lower case.
bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// Pins the decimal point for strtod_l, whatever locale the program has set. Created on first use
// and then shared.
locale_t c_locale() {
  static const locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// Quoted string from the quote at `pos`: a backslash makes the next byte literal.
ParsedValue quoted(std::string_view t, size_t pos) {
  const char q = t[pos];
  std::string out;
  size_t i = pos + 1;
  while (i < t.size() && t[i] != q) {
    // An escaped quote does not end the string, and an escaped n gives the letter n, not a line
    // feed. A lone backslash at the end of the text is kept.
    if (t[i] == '\\' && i + 1 < t.size()) ++i;
    out += t[i++];
  }
  // Steps over the closing quote; an unclosed string runs to the end and still gives its content.
  if (i < t.size()) ++i;
  return {lossy_utf8(out), i};
}

// Long-bracket string "[==[ ... ]==]" from the "[" at `pos`.
ParsedValue long_bracket(std::string_view t, size_t pos) {
  size_t k = 0;
  while (pos + 1 + k < t.size() && t[pos + 1 + k] == '=') ++k;
  // Content starts after both brackets and the k equal signs: for "[==[" at position 0, k is 2 and
  // start is 4. The closing mark needs the same k, so "]]" inside it is content.
  const size_t start = std::min(t.size(), pos + k + 2);
  const std::string close = "]" + std::string(k, '=') + "]";
  const size_t end = t.find(close, start);
  // Without a closing mark there is no value and the rest of the text is used up.
  if (end == std::string_view::npos) return {std::nullopt, t.size()};
  return {lossy_utf8(t.substr(start, end - start)), end + close.size()};
}

// A flat table of numbers such as {0, 0, 255, 255} becomes a list, and {} an empty one. Names,
// strings, nested tables or unreadable numbers make the whole table kOpaqueTable, though it is
// still scanned to its closing brace.
ParsedValue table(std::string_view t, size_t pos) {
  int64_t depth = 0;
  bool plain = true;
  std::vector<double> list;
  size_t i = pos;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '"' || c == '\'' || c == '[') {
      // Strings are passed over whole, so a brace inside one does not change the depth. This
      // cannot recurse, as parse_value enters table only on an opening brace.
      const ParsedValue inner = parse_value(t, i);
      plain = false;
      i = std::max(inner.next, i + 1);
    } else if (c == '-' || c == '.' || is_digit(c)) {
      size_t j = i;
      // Takes any run of number characters and lets read_decimal judge it: 1-2 is one run, is
      // refused and makes the table opaque.
      while (j < t.size() && (is_digit(t[j]) || t[j] == '+' || t[j] == '-' || t[j] == '.' ||
                              t[j] == 'e' || t[j] == 'E'))
        ++j;
      const auto v = read_decimal(t.substr(i, j - i));
      if (depth == 1 && v) {
        list.push_back(*v);
      } else {
        plain = false;
      }
      i = j;
    } else if (c == '{') {
      if (depth >= 1) plain = false;  // a nested table
      ++depth;
      ++i;
    } else if (c == '}') {
      --depth;
      ++i;
      if (depth <= 0) break;
    } else {
      if (is_letter(c) || c == '=') plain = false;
      ++i;
    }
  }
  if (plain) return {CrsVal(std::move(list)), i};
  return {CrsVal(std::string(kOpaqueTable)), i};
}

// An unknown word such as nil gives no value but moves next, so only that entry is lost. Right at
// a delimiter next stays at pos.
ParsedValue bare(std::string_view t, size_t pos) {
  size_t i = pos;
  while (i < t.size() && !is_space(t[i]) && t[i] != ',' && t[i] != ';' && t[i] != '}') ++i;
  const std::string_view token = t.substr(pos, i - pos);
  if (token == "true") return {CrsVal(true), i};
  if (token == "false") return {CrsVal(false), i};
  if (auto v = read_decimal(token)) return {CrsVal(*v), i};
  return {std::nullopt, i};
}

}  // namespace

// Accepts s only if all of it is a decimal number: 5., .5 and +1e3 pass, while 1e, a lone sign and
// 0x10 do not.
std::optional<double> read_decimal(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::string_view body = s.substr(i);
  if (ieq(body, "inf") || ieq(body, "infinity") || ieq(body, "nan")) return std::nullopt;
  size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp;
    if (exp == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // from_chars takes no leading plus. At least one digit was counted, so s is not empty here.
  const std::string_view number = s.front() == '+' ? s.substr(1) : s;
  double v = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Overflow becomes infinity (refused below), underflow zero, as strtod gives them.
    const std::string copy(s);
    v = strtod_l(copy.c_str(), nullptr, c_locale());
  } else if (ec != std::errc() || end != number.data() + number.size()) {
    return std::nullopt;
  }
  // 1e999 ends here as infinity and is refused, while 1e-999 has become 0 and is kept.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

ParsedValue parse_value(std::string_view text, size_t pos) {
  if (pos >= text.size()) return {std::nullopt, pos};
  const char c = text[pos];
  if (c == '"' || c == '\'') return quoted(text, pos);
  if (c == '[' && pos + 1 < text.size() && (text[pos + 1] == '[' || text[pos + 1] == '='))
    return long_bracket(text, pos);
  if (c == '{') return table(text, pos);
  return bare(text, pos);
}

// Text before the first brace is ignored. Entries without a name are parsed only to get past them,
// and a repeated name keeps its last value.
CrsSettings crs_from_lua(std::string_view text) {
  CrsSettings out;
  const size_t open = text.find('{');
  if (open == std::string_view::npos) return out;
  size_t i = open + 1;
  while (true) {
    i = skip_separators(text, i);
    if (i >= text.size() || text[i] == '}') break;
    const size_t entry = i;
    size_t j = i;
    while (j < text.size() && is_name_char(text[j])) ++j;
    const std::string_view name = text.substr(i, j - i);
    j = skip_separators(text, j);
    size_t start = entry;
    bool named = false;
    // A double equal sign is no assignment; such an entry is read from its start as an unnamed
    // value.
    if (!name.empty() && j < text.size() && text[j] == '=' &&
        !(j + 1 < text.size() && text[j + 1] == '=')) {
      named = true;
      start = skip_separators(text, j + 1);
    }
    ParsedValue v = parse_value(text, start);
    // No progress, as at the second of two commas in a row, ends the reading; otherwise the loop
    // would not end. Settings read so far are kept.
    if (v.next <= start) break;
    if (named && v.value) out.insert_or_assign(std::string(name), std::move(*v.value));
    i = skip_separators(text, v.next);
    if (i < text.size() && (text[i] == ';' || text[i] == ',')) ++i;
  }
  return out;
}

}  // namespace quenlory::lightroom::crs
