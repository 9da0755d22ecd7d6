// The edit-command parser: splits a typed request into clauses, reads each
// clause's number, strength, direction, area and tone, and collects the
// changes of the concepts it names on a private copy of the recipe.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "ai/command.h"
#include "command_step.h"
#include "command_text.h"
#include "command_words.h"

namespace quenlory::command {

namespace {

constexpr std::string_view kEmptyRequest =
    "Type what you want to change, for example \"warmer\" or \"brighten the face\".";

std::string not_understood_message(std::string_view typed, bool chinese) {
  if (chinese)
    return "没有听懂“" + std::string(typed) + "”。可以说“暖一点”“天空更蓝”“降噪”或“黑白”。";
  return "\"" + std::string(typed) +
         "\" is not something this can do. Try \"warmer\", \"make the sky bluer\", \"less "
         "noise\" or \"black and white\".";
}

// The full stop is not in this set because split_clauses must first check whether it belongs to a
// decimal number.
bool is_break_char(char32_t c) {
  switch (c) {
    case ',':
    case ';':
    case U'，':
    case U'；':
    case U'。':
    case '!':
    case U'！':
    case '?':
    case U'？':
    case '\n':
      return true;
    default:
      return false;
  }
}

// The returned views point into s, so they are valid only while that text stays unchanged.
std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t start = i;
    while (i < s.size() && s[i] != ' ') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Removes repeated tails as well. Without the check for an empty tail the loop would never end,
// since every string ends with an empty one.
void strip_all(std::string_view& s, std::string_view tail) {
  while (!tail.empty() && ends_with(s, tail)) s.remove_suffix(tail.size());
}

// A decimal number with optional sign, fraction and exponent.
std::optional<double> parse_decimal(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  // The sign is handled here because std::from_chars does not accept a leading plus.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::string_view body = s.substr(i);
  std::size_t digits = 0;
  std::size_t j = 0;
  while (j < body.size() && body[j] >= '0' && body[j] <= '9') ++j, ++digits;
  if (j < body.size() && body[j] == '.') {
    ++j;
    while (j < body.size() && body[j] >= '0' && body[j] <= '9') ++j, ++digits;
  }
  // At least one digit is required, on either side of the point: ".5" and "5." pass, "." and "-"
  // do not.
  if (digits == 0) return std::nullopt;
  if (j < body.size() && (body[j] == 'e' || body[j] == 'E')) {
    ++j;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    std::size_t exp_start = j;
    while (j < body.size() && body[j] >= '0' && body[j] <= '9') ++j;
    if (j == exp_start) return std::nullopt;
  }
  // Anything left over rejects the word, so "3d" is not read as 3.
  if (j != body.size()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (end != body.data() + body.size()) return std::nullopt;
  // std::from_chars leaves v untouched when out of range, so the exponent's sign decides: "1e-999"
  // becomes 0 and "1e999" infinity.
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: what a decimal reader would give.
    bool tiny = false;
    for (std::size_t e = 0; e < body.size(); ++e) {
      if ((body[e] == 'e' || body[e] == 'E') && e + 1 < body.size() && body[e + 1] == '-')
        tiny = true;
    }
    v = tiny ? 0.0 : HUGE_VAL;
  }
  return negative ? -v : v;
}

bool has_ascii_digit(std::string_view s) {
  for (char c : s) {
    if (c >= '0' && c <= '9') return true;
  }
  return false;
}

template <std::size_t N>
bool any_has(std::string_view w, const std::array<std::string_view, N>& list) {
  for (std::string_view phrase : list) {
    if (has(w, phrase)) return true;
  }
  return false;
}

template <std::size_t N>
bool listed(std::string_view word, const std::array<std::string_view, N>& list) {
  for (std::string_view entry : list) {
    if (entry == word) return true;
  }
  return false;
}

bool has_alnum(std::string_view word) {
  for (std::size_t i = 0; i < word.size();) {
    if (text::is_alnum(text::next(word, i))) return true;
  }
  return false;
}

std::size_t alpha_count(std::string_view word) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < word.size();) n += text::is_alpha(text::next(word, i));
  return n;
}

// Words that carry content: not in the known list and not mere punctuation.
std::string known_word_filter(std::string_view w) {
  std::string out;
  for (std::string_view word : split_words(w)) {
    if (listed(word, words::kKnown) || !has_alnum(word)) continue;
    if (!out.empty()) out += ' ';
    out.append(word);
  }
  return out;
}

// Leftover words without filler characters and without the Chinese strength
// and direction words, which the clause did use.
std::string leftover_of(std::string_view w) {
  std::string kept = known_word_filter(w);
  // The remaining steps deal only with non-ASCII text, so plain English stops here.
  if (text::is_ascii(kept)) return std::string(text::trim(kept));
  // Cuts the words out wherever they occur, since Chinese does not separate them with spaces.
  // ASCII entries are skipped because the same cut could damage longer English words.
  auto drop = [&kept](const auto& list) {
    for (std::string_view word : list) {
      if (!text::is_ascii(word)) text::replace_all(kept, word, "");
    }
  };
  drop(words::kGentle);
  drop(words::kStrong);
  std::string out;
  for (std::size_t i = 0; i < kept.size();) {
    std::size_t at = i;
    char32_t c = text::next(kept, i);
    // The piece is the character's full byte sequence, so the filler search compares whole
    // characters and not single bytes.
    std::string_view piece(kept.data() + at, i - at);
    if (c >= 0x80 && words::kFillerChars.find(piece) != std::string_view::npos) continue;
    out.append(piece);
  }
  return std::string(text::trim(out));
}

// A single Chinese character can carry meaning, but an alphabetic word needs two letters, so a
// stray "x" or a spare number is not reported.
bool meaningful(std::string_view leftover) {
  if (text::has_cjk(leftover)) return true;
  for (std::string_view word : split_words(leftover)) {
    if (alpha_count(word) > 1) return true;
  }
  return false;
}

struct Number {
  bool present = false;
  double value = 0;
  // Set for a target, as in "to 20", and unset for a plain or signed amount such as "+20".
  bool absolute = false;
};

// Finds the clause's number and takes its word out of the working text.
Number take_number(std::string& w) {
  // These views point into w, which take changes below. That is why the word is copied first and
  // the function returns straight after.
  std::vector<std::string_view> list = split_words(w);
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::string_view word = list[i];
    std::string_view bare = word;
    // Units may be attached to the number: "+0.5ev" is read as +0.5 and "20%" as 20.
    strip_all(bare, "%");
    strip_all(bare, "stops");
    strip_all(bare, "stop");
    strip_all(bare, "ev");
    if (!has_ascii_digit(bare)) continue;
    std::optional<double> v = parse_decimal(bare);
    if (!v) continue;
    Number n;
    n.present = true;
    n.value = *v;
    // The preceding word decides, but a sign always makes the number relative, so "to +20" is not
    // a target.
    n.absolute =
        i > 0 && word[0] != '+' && word[0] != '-' && (list[i - 1] == "to" || list[i - 1] == "at");
    take(w, std::string(word));
    return n;
  }
  return {};
}

bool reduces(std::string_view w) {
  std::vector<std::string_view> list = split_words(w);
  for (std::size_t i = 0; i + 1 < list.size(); ++i) {
    // "too warm" asks for less warmth. "too dark" and "too bright" are left out because they are
    // concept phrases with a direction of their own.
    if (list[i] == "too" && !list[i + 1].starts_with("dark") && !list[i + 1].starts_with("bright"))
      return true;
  }
  return any_has(w, words::kReduce);
}

std::vector<std::string> split_clauses(std::string_view wrapped) {
  std::string broken;
  broken.reserve(wrapped.size());
  for (std::size_t i = 0; i < wrapped.size();) {
    std::size_t at = i;
    char32_t c = text::next(wrapped, i);
    // A full stop splits unless a digit follows, which keeps "1.5" in one piece.
    if (is_break_char(c) ||
        (c == '.' && !(i < wrapped.size() && wrapped[i] >= '0' && wrapped[i] <= '9'))) {
      broken += '|';
    } else {
      broken.append(wrapped.substr(at, i - at));
    }
  }
  // Break words become the same bar as punctuation, so the loop below has a single separator to
  // look for.
  for (std::string_view word : words::kBreakWords) text::replace_all(broken, word, "|");
  std::vector<std::string> clauses;
  std::string_view rest = broken;
  while (true) {
    std::size_t bar = rest.find('|');
    std::string_view piece = text::trim(rest.substr(0, bar));
    // Empty pieces are dropped, so doubled punctuation does not create empty clauses.
    if (!piece.empty()) clauses.emplace_back(piece);
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return clauses;
}

}  // namespace

// Each clause loses its number first, then its area and tone words, then the concept words. What
// is left decides whether something was not understood. The caller's recipe is only read; the
// resulting patches, in order, are what apply_understood writes.
Result<Understood, std::string> parse_command(std::string_view input, const Recipe& recipe) {
  std::string lowered = text::lower(input);
  // Brings the curly apostrophe and the full-width plus to their ASCII forms, so word matching and
  // the sign checks meet only one spelling.
  text::replace_all(lowered, "\u2019", "'");
  text::replace_all(lowered, "\uFF0B", "+");
  std::string_view trimmed = text::trim(lowered);
  if (trimmed.empty()) return err(std::string(kEmptyRequest));
  const bool chinese = text::has_cjk(trimmed);

  // The padding gives a phrase at either end a space on both sides, like one in the middle.
  // Replacing before the split means a phrase such as this cannot be cut at a break word.
  std::string wrapped = " " + std::string(trimmed) + " ";
  for (std::string_view form : words::kBwForms) text::replace_all(wrapped, form, "bw");

  // Patches are applied to this copy as they are found, so in "warmer, warmer" the second step
  // starts from the result of the first.
  Recipe work = recipe;
  Understood out;
  int understood = 0;

  for (const std::string& clause : split_clauses(wrapped)) {
    std::string w = normalise(clause);
    const Number number = take_number(w);

    double strength = 1.0;
    if (any_has(w, words::kGentle)) {
      // The language is judged once for the whole request. A gentle word wins if a strong one is
      // also present.
      strength = chinese ? 0.75 : 0.5;
    } else if (any_has(w, words::kStrong)) {
      strength = 1.8;
    }
    const bool reduce = reduces(w);

    std::optional<Area> area;
    const words::AreaRow* area_row = nullptr;
    // The first matching row wins, so a clause has at most one area.
    for (const auto& row : words::kAreas) {
      if (std::any_of(row.words.begin(), row.words.end(),
                      [&w](std::string_view word) { return has(w, word); })) {
        area_row = &row;
        break;
      }
    }
    if (area_row) area = area_row->area;

    Tone tone = any_has(w, words::kShadow)      ? Tone::Shadows
                : any_has(w, words::kHighlight) ? Tone::Highlights
                                                : Tone::None;

    // Area and tone words are removed so that they neither match a concept nor count as leftovers.
    // The tone was read above, before its words go.
    if (area_row) {
      for (std::string_view word : area_row->words) take(w, word);
    }
    for (std::string_view word : words::kShadow) take(w, word);
    for (std::string_view word : words::kHighlight) take(w, word);

    // A reset counts as understood and ends the clause, so any other words in it are ignored.
    if (has(w, "reset") || has(w, "start over") || has(w, "original") || has(w, "重置") ||
        has(w, "还原")) {
      out.reset = true;
      ++understood;
      continue;
    }

    double direction = reduce ? -1.0 : 1.0;
    // A negative number already carries its direction, so the reducing sign is dropped to avoid
    // applying it twice.
    if (number.present && number.value < 0) direction = 1.0;
    // By now w has lost its number, area and tone words. Concepts still need some of them, such as
    // "background" for bokeh, so they get the full clause.
    const std::string full = normalise(clause);

    int count = 0;
    for (const ConceptRow& row : concept_rows()) {
      std::string_view found;
      for (std::string_view word : row.words) {
        if (has(w, word)) {
          found = word;
          break;
        }
      }
      if (found.empty()) continue;
      // Removing the match keeps later rows from claiming the same word: once "too bright" is
      // taken, Brighter no longer finds "bright".
      take(w, found);
      const Intent intent{number.present, number.value,    full, work, direction,
                          strength,       number.absolute, tone, area};
      std::vector<Patch> patches = intent_patches(row, intent);
      if (patches.empty()) continue;
      ++count;
      for (std::string_view word : intent_words(row, intent)) take(w, word);
      for (Patch& patch : patches) {
        // Applied before the move, because the patch is no longer usable afterwards. The next row
        // then computes from the updated copy.
        apply_one(work, patch);
        out.patches.push_back(std::move(patch));
      }
    }

    // A clause that names only a tone, such as "shadows +20", matches no concept, so the tone's
    // own slider is moved instead.
    if (tone != Tone::None && count == 0) {
      std::string_view name = tone == Tone::Shadows ? "shadows" : "highlights";
      double cur = current(work, "light", name, area);
      double v =
          step_value(cur, direction, 25, strength, number.present, number.value, number.absolute);
      Patch patch = make_patch("light", {{name, v}}, area);
      apply_one(work, patch);
      out.patches.push_back(std::move(patch));
      count = 1;
    }

    std::string leftover = leftover_of(w);
    if (meaningful(leftover)) {
      // When part of the clause worked, only the remaining words are reported; otherwise the whole
      // clause is quoted.
      out.not_understood.push_back(count > 0 ? leftover : clause);
    } else if (count == 0) {
      out.not_understood.push_back(clause);
    }
    understood += count;
  }

  // A reset alone is valid without patches. Clauses that failed beside one that worked do not make
  // the request fail; they are listed in not_understood.
  if (understood == 0 || (out.patches.empty() && !out.reset))
    return err(not_understood_message(text::trim(input), chinese));

  // Takes the caller's unchanged recipe, not the working copy, which already contains the patches.
  auto report = report_changes(recipe, out.patches, out.reset, out.not_understood, chinese);
  if (!report) return err(std::move(report).error());
  out.lines = std::move(report->lines);
  out.summary = std::move(report->summary);
  return out;
}

}  // namespace quenlory::command
