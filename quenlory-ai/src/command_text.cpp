// Unicode helpers of the edit-command parser, on ICU's character tables,
// and the word tests the parser runs on normalised clauses.
#include "command_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "ai/command.h"

namespace quenlory::command::text {

// Decodes UTF-8 and reduces an edit clause to a form in which words can be found by plain string
// search. The character tests and trim work on code points from next, which needs an index inside
// the string. normalise puts single blanks around the words, and has and take rely on those blanks
// to match whole ASCII words, while phrases with other characters match anywhere, as Chinese has
// no blanks between words. Case is left alone by normalise, so text has to go through lower
// separately to match lower-case phrases.
char32_t next(std::string_view s, std::size_t& i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  auto pos = static_cast<std::int32_t>(i);
  UChar32 cp = 0;
  U8_NEXT_OR_FFFD(reinterpret_cast<const std::uint8_t*>(s.data()), pos,
                  static_cast<std::int32_t>(s.size()), cp);
  i = static_cast<std::size_t>(pos);
  return static_cast<char32_t>(cp);
}

bool is_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_alpha(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  // Chinese ideographs have the Alphabetic property too, which is what lets them survive
  // normalise.
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_alnum(char32_t c) {
  if (c < 0x80) return is_alpha(c) || (c >= '0' && c <= '9');
  if (is_alpha(c)) return true;
  auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool has_cjk(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (is_cjk(next(s, i))) return true;
  }
  return false;
}

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string lower(std::string_view s) {
  if (is_ascii(s)) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  auto u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
  // The root locale keeps 'I' turning into 'i' under Turkish settings. The byte length may change,
  // so offsets into the input do not carry over to the result.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string_view trim(std::string_view s) {
  // The start value s.size() means that no visible character was found yet; a blank string keeps
  // it and yields an empty view. For " ab " begin becomes 1 and end 3.
  std::size_t begin = s.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t at = i;
    if (!is_space(next(s, i))) {
      if (begin == s.size()) begin = at;
      end = i;
    }
  }
  return begin < end ? s.substr(begin, end - begin) : std::string_view{};
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  if (from.empty() || s.find(from) == std::string::npos) return;
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  // The search resumes behind the match in the source, so inserted text is not searched again and
  // cannot cause an endless loop.
  for (std::size_t at; (at = s.find(from, pos)) != std::string::npos; pos = at + from.size()) {
    out.append(s, pos, at - pos);
    out.append(to);
  }
  out.append(s, pos);
  s = std::move(out);
}

void append_utf8(std::string& out, char32_t c) {
  char buf[4];
  std::int32_t len = 0;
  UBool bad = false;
  U8_APPEND(reinterpret_cast<std::uint8_t*>(buf), len, 4, static_cast<UChar32>(c), bad);
  // Surrogates and values above U+10FFFF set the error flag and append nothing.
  if (!bad) out.append(buf, static_cast<std::size_t>(len));
}

}  // namespace quenlory::command::text

namespace quenlory::command {

std::string normalise(std::string_view clause) {
  std::string out = " ";
  bool blank = true;
  for (std::size_t i = 0; i < clause.size();) {
    std::size_t at = i;
    char32_t c = text::next(clause, i);
    // The signs keep numbers such as "+0.5" and "10%" whole, and '&' keeps "b&w". A malformed byte
    // decodes to U+FFFD and becomes a blank.
    bool keep = text::is_alnum(c) || c == '+' || c == '-' || c == '.' || c == '%' || c == '&';
    if (!keep) {
      if (!blank) out += ' ';
      blank = true;
      continue;
    }
    out.append(clause.substr(at, i - at));
    blank = false;
  }
  // "sky, +10%" becomes " sky +10% "; an empty clause becomes two blanks.
  if (!blank || out.size() == 1) out += ' ';
  return out;
}

namespace {

// Start of the next occurrence of " phrase " at or after `from`.
std::size_t find_word(std::string_view s, std::string_view phrase, std::size_t from) {
  // Starting one past `from` leaves room for the leading blank, so s[at - 1] is valid.
  std::size_t pos = from + 1;
  for (std::size_t at; (at = s.find(phrase, pos)) != std::string_view::npos; pos = at + 1) {
    if (s[at - 1] == ' ' && at + phrase.size() < s.size() && s[at + phrase.size()] == ' ')
      return at - 1;
  }
  return std::string_view::npos;
}

}  // namespace

bool has(std::string_view s, std::string_view phrase) {
  if (phrase.empty()) return false;
  if (text::is_ascii(phrase)) return find_word(s, phrase, 0) != std::string_view::npos;
  return s.find(phrase) != std::string_view::npos;
}

void take(std::string& s, std::string_view phrase) {
  if (phrase.empty()) return;
  if (!text::is_ascii(phrase)) {
    // The blank keeps the characters on either side from joining into a new phrase.
    text::replace_all(s, phrase, " ");
    return;
  }
  std::size_t at = find_word(s, phrase, 0);
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (; at != std::string::npos; at = find_word(s, phrase, pos)) {
    out.append(s, pos, at - pos);
    out += ' ';
    // Skips both blanks around the phrase, for which one was written: taking "sky" from " a sky b
    // " leaves " a b ".
    pos = at + phrase.size() + 2;
  }
  out.append(s, pos);
  s = std::move(out);
}

}  // namespace quenlory::command
