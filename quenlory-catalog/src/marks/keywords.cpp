// Keyword cleaning: levels split at '|', white space collapsed, empty levels
// dropped; and comma-separated keyword entry.
#include "catalog/marks.h"
#include "text_util.h"

namespace quenlory::iptc {

namespace {

// The words of a level joined by one blank.
std::string collapse(std::string_view level) {
  std::string out;
  std::string word;
  size_t i = 0;
  while (i < level.size()) {
    char32_t c = 0;
    // A length of zero marks bytes that do not decode. They are taken one at a time and copied
    // unchanged, so the loop still advances.
    size_t n = utf8_decode(level, i, c);
    const bool space = n != 0 && is_unicode_space(c);
    if (n == 0) n = 1;
    if (space) {
      if (!word.empty()) {
        // The blank goes in only between two words, which drops white space at both ends of the
        // level.
        if (!out.empty()) out += ' ';
        out += word;
        word.clear();
      }
    } else {
      word.append(level.substr(i, n));
    }
    i += n;
  }
  if (!word.empty()) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

}  // namespace

// " Places |  New   York ||" becomes "Places|New York".
std::string clean_keyword(std::string_view text) {
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t bar = text.find('|', start);
    // Without a further '|' the length is a huge number, and substr cuts it at the end of the
    // text.
    const auto level = collapse(text.substr(start, bar - start));
    if (!level.empty()) {
      if (!out.empty()) out += '|';
      out += level;
    }
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return out;
}

// "Cat, dog, CAT" gives "Cat" and "dog": the first spelling stays, in the order typed. Case is
// folded for ASCII letters only, so "É" and "é" are kept as two keywords.
std::vector<std::string> parse_keywords(std::string_view text) {
  std::vector<std::string> out;
  std::vector<std::string> seen;  // ASCII lower-cased
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    auto k = clean_keyword(text.substr(start, comma - start));
    if (!k.empty()) {
      auto key = text::ascii_lower(k);
      bool repeat = false;
      for (const auto& s : seen) repeat = repeat || s == key;
      if (!repeat) {
        seen.push_back(std::move(key));
        out.push_back(std::move(k));
      }
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace quenlory::iptc
