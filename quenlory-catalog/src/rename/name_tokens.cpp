// Token values: file name parts, the sequence number, local capture date and
// time, and the photo's texts and exposure numbers.
#include "rename/name_tokens.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>

#include "text_util.h"

namespace quenlory::rename {

namespace {

// Two digits is a minimum: 7 gives "07", and a longer number is not cut.
std::string two_digits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// tm_year counts from 1900, so 124 gives "2024". It is widened before the addition so that an
// extreme year cannot overflow int.
std::string year_of(const std::tm& t) {
  return std::to_string(static_cast<long long>(t.tm_year) + 1900);
}

// Rounded to two decimals, halves away from zero, in the shortest plain
// decimal form ("100", "2.8", "1.33").
std::string decimal(double v) {
  // 1.333 becomes 133.3, is rounded to 133 and gives 1.33. A value so large that the product is
  // infinite is kept unrounded.
  const double scaled = v * 100;
  double r = std::isfinite(scaled) ? std::round(scaled) / 100 : v;
  if (r == 0) r = 0;  // no "-0"
  // Fixed notation of the largest double needs 309 digits, so 400 characters hold any finite value
  // with its sign.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

std::string optional_decimal(const std::optional<double>& v) {
  return v ? decimal(*v) : std::string();
}

// Short times as "1-" and the reciprocal ("1-250"), longer ones in seconds.
std::string shutter_text(const std::optional<double>& t) {
  // 0.004 s gives 1 / 0.004 = 250 and so "1-250"; 0.5 s gives "0.5". Zero and negative times skip
  // the division and are written as plain decimals.
  if (!t) return {};
  if (*t > 0 && *t < 0.4) return "1-" + decimal(std::round(1 / *t));
  return decimal(*t);
}

// start + index with leading zeros to the width; the sum may pass 64 bits.
std::string seq_text(std::span<const std::string_view> args, uint64_t index) {
  const auto n = args.empty() ? std::nullopt : whole_number(args[0]);
  // An absent, unreadable or zero width means 3, and widths above 10 are held at 10. With
  // arguments "4" and "10", index 2 gives 10 + 2 = 12 and so "0012".
  const size_t width = !n || *n == 0 ? 3 : *n > 10 ? 10 : static_cast<size_t>(*n);
  const auto start = args.size() > 1 ? whole_number(args[1]) : std::nullopt;
  unsigned __int128 v = static_cast<unsigned __int128>(start.value_or(1)) + index;
  std::string digits;
  // Digits are taken from the right. The body runs at least once, so a sum of 0 still yields "0",
  // padded to "000" at the usual width.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  // Only pads: 1000 at width 3 stays "1000".
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

using Value = std::function<std::string(const NameSubject&)>;

// A value of the local capture time, or `undated` when there is none.
Value dated(std::string (*of)(const std::tm&), const char* undated = "") {
  // An empty result makes expand_name drop the separators around the token, whereas "undated"
  // stays in the name as a word.
  return [of, undated](const NameSubject& s) { return s.local ? of(*s.local) : undated; };
}

// The size must match the entries: a spare slot would hold an empty name and an empty function,
// which a lookup of "" would call. Token seq is not here because it needs the arguments.
const std::array<std::pair<std::string_view, Value>, 22> kTokens{{
    {"name", [](const NameSubject& s) { return std::string(text::file_stem(s.photo.name)); }},
    {"ext", [](const NameSubject& s) { return s.photo.ext; }},
    {"date", dated(
                 [](const std::tm& t) {
                   return year_of(t) + "-" + two_digits(t.tm_mon + 1) + "-" + two_digits(t.tm_mday);
                 },
                 "undated")},
    {"year", dated(year_of, "undated")},
    {"month", dated([](const std::tm& t) { return two_digits(t.tm_mon + 1); })},
    {"day", dated([](const std::tm& t) { return two_digits(t.tm_mday); })},
    {"hour", dated([](const std::tm& t) { return two_digits(t.tm_hour); })},
    {"minute", dated([](const std::tm& t) { return two_digits(t.tm_min); })},
    {"second", dated([](const std::tm& t) { return two_digits(t.tm_sec); })},
    {"time", dated([](const std::tm& t) {
       return two_digits(t.tm_hour) + two_digits(t.tm_min) + two_digits(t.tm_sec);
     })},
    {"camera", [](const NameSubject& s) { return s.photo.camera; }},
    {"lens", [](const NameSubject& s) { return s.photo.lens; }},
    {"title", [](const NameSubject& s) { return s.photo.title; }},
    {"creator", [](const NameSubject& s) { return s.photo.creator; }},
    {"copy", [](const NameSubject& s) { return s.photo.copy_name; }},
    {"rating", [](const NameSubject& s) { return std::to_string(s.photo.rating); }},
    {"width", [](const NameSubject& s) { return std::to_string(s.photo.width); }},
    {"height", [](const NameSubject& s) { return std::to_string(s.photo.height); }},
    {"iso", [](const NameSubject& s) { return optional_decimal(s.photo.iso); }},
    {"aperture", [](const NameSubject& s) { return optional_decimal(s.photo.aperture); }},
    {"focal", [](const NameSubject& s) { return optional_decimal(s.photo.focal); }},
    {"shutter", [](const NameSubject& s) { return shutter_text(s.photo.shutter); }},
}};

}  // namespace

std::optional<std::tm> local_capture_time(const Photo& photo) {
  if (!photo.taken_at) return std::nullopt;
  const int64_t ms = *photo.taken_at;
  // Division truncates toward zero, so a negative remainder takes one more second off to round
  // down: -1500 ms gives -1 - 1 = -2, while -1000 ms stays -1.
  const std::time_t secs = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  std::tm t{};
  if (!localtime_r(&secs, &t)) return std::nullopt;
  return t;
}

std::optional<uint64_t> whole_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // One plus sign was removed above, since from_chars does not accept it; a second sign, as in
  // "++5" or "+-5", is refused here.
  if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  uint64_t v = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  // The digits must reach the end of the text, so "12a" gives none instead of 12.
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::string> token_value(std::string_view name,
                                       std::span<const std::string_view> args,
                                       const NameSubject& subject) {
  // Only seq reads its arguments here; for the other tokens expand_name uses the first one as a
  // length to cut to.
  if (name == "seq") return seq_text(args, subject.index);
  for (const auto& [token, value] : kTokens) {
    if (token == name) return value(subject);
  }
  // None means an unknown token, which expand_name reports as an error; a known token without a
  // value returns an empty string instead.
  return std::nullopt;
}

}  // namespace quenlory::rename
