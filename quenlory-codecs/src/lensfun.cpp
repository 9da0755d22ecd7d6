// Lens-table parsing, name normalising and the lens match.
#include "codecs/lensfun.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "contract/json.h"

namespace quenlory::embedded {
// Turns the compiled-in lens JSON into entries, picks the one that best fits a camera and lens
// name, and works out correction amounts for the shot's focal length and aperture.
// parse_lens_table builds the entries, make_keys normalises their names, and match_with scores
// them in table order and hands its choice to result_for. Requested names and table names both
// pass through norm and tokens, so a change to either shifts both sides of the comparison. The
// built-in table is made on first use and only read afterwards, while match_in makes fresh keys on
// each call for the table it is given.
extern const std::string_view lens_table_json;
}

namespace quenlory::lensfun {

namespace {

bool lower_az(char c) { return c >= 'a' && c <= 'z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool word_char(char c) { return lower_az(c) || (c >= 'A' && c <= 'Z') || digit(c) || c == '_'; }
bool kept(char c) {
  return lower_az(c) || digit(c) || c == '+' || c == '-' || c == '.' || c == '/';
}

std::string lower(std::string_view text) {
  // ASCII lower-cases alone; only other text needs the full Unicode rules.
  if (std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; })) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
  }
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// Runs of rejected bytes act as one separator, so no piece is ever empty. The test sees single
// bytes, not whole UTF-8 characters.
std::vector<std::string> split(std::string_view s, bool (*keep)(char)) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (keep(c)) {
      cur += c;
    } else if (!cur.empty()) {
      out.push_back(std::move(cur));
      // A moved-from string holds an unspecified value, so it has to be cleared before the next
      // piece is gathered.
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

bool token_char(char c) { return lower_az(c) || digit(c) || c == '-' || c == '.'; }
bool not_space(char c) { return c != ' '; }

// IEEE total order as a signed integer key.
int64_t total_key(double d) {
  // For a negative d the shift yields a mask of all bits but the sign, which reverses the order of
  // the negatives; a positive d is unchanged. -0.0 becomes -1, just below the 0 of +0.0, and even
  // NaN gets a fixed place, which a sort needs.
  int64_t i = std::bit_cast<int64_t>(d);
  return i ^ int64_t(uint64_t(i >> 63) >> 1);
}

// All digits, or digits, one "-" and digits, with a leading number of 8 or more.
bool focal_token(const std::string& t) {
  // "50" and "24-70" pass. "2.8" fails on its dot, "24-" on its empty second part and "5" for
  // being below 8.
  const size_t dash = t.find('-');
  auto digits = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return digit(c); });
  };
  const std::string_view v(t);
  const std::string_view lead = dash == std::string::npos ? v : v.substr(0, dash);
  if (!digits(lead)) return false;
  if (dash != std::string::npos && !digits(v.substr(dash + 1))) return false;
  return std::stod(std::string(lead)) >= 8;
}

bool has(const std::vector<std::string>& v, const std::string& t) {
  return std::find(v.begin(), v.end(), t) != v.end();
}

// Each returned row has exactly n numbers: longer rows are cut and short ones dropped, so callers
// may index the columns without checking.
std::vector<LensRow> rows_of(const JsonValue* v, size_t n) {
  std::vector<LensRow> out;
  const JsonValue::Array* a = v ? v->as_array() : nullptr;
  if (!a) return out;
  for (const JsonValue& row : *a) {
    const JsonValue::Array* r = row.as_array();
    if (!r || r->size() < n) continue;
    LensRow vals;
    for (size_t i = 0; i < n; ++i) {
      auto d = (*r)[i].as_f64();
      // Leaves vals short, so the size test below drops the whole row instead of keeping a part of
      // it.
      if (!(*r)[i].is_number() || !d) break;
      vals.push_back(*d);
    }
    if (vals.size() == n) out.push_back(std::move(vals));
  }
  return out;
}

std::string text_of(const JsonObject& o, std::string_view key) {
  const JsonValue* v = o.find(key);
  const std::string* s = v ? v->as_string() : nullptr;
  return s ? *s : std::string();
}

// The normalised names of an entry, made once per table.
struct Keyed {
  // nm is the normalised maker, nl the normalised model and nm_first the first word of nm.
  std::string nm, nl, nm_first;
  std::vector<std::string> et;
};

// The result runs parallel to the table: match_with reads keys[i] as the names of table[i], so
// neither may be reordered alone.
std::vector<Keyed> make_keys(std::span<const LensEntry> table) {
  std::vector<Keyed> keys;
  keys.reserve(table.size());
  for (const LensEntry& e : table) {
    Keyed k{norm(e.maker), norm(e.model), {}, tokens(e.maker + " " + e.model)};
    // With no space in nm, find returns npos and substr takes the whole name.
    k.nm_first = k.nm.substr(0, k.nm.find(' '));
    keys.push_back(std::move(k));
  }
  return keys;
}

// The compiled-in table with its keys, made once.
struct Builtin {
  std::vector<LensEntry> entries;
  std::vector<Keyed> keys;
};
const Builtin& builtin() {
  // Initialised once even if several threads make the first call together.
  static const Builtin b = [] {
    Builtin t{parse_lens_table(embedded::lens_table_json), {}};
    t.keys = make_keys(t.entries);
    return t;
  }();
  return b;
}

double clamp_amount(double v) { return std::clamp(v, -100.0, 100.0); }

// Needs at least one vignetting row, as F.front() is read; result_for checks that. Rows hold focal
// length, aperture and three coefficients. They are interpolated by aperture within one focal
// length first, then between the two focal lengths around U.
double vignetting_amount(const LensEntry& e, double U, std::optional<double> aperture) {
  const double A = aperture && *aperture > 0 ? *aperture : 4.0;
  std::vector<double> F;
  for (const LensRow& r : e.vignetting)
    if (std::find(F.begin(), F.end(), r[0]) == F.end()) F.push_back(r[0]);
  std::sort(F.begin(), F.end());
  auto at = [&](double f) {
    std::vector<LensRow> rows;
    for (const LensRow& r : e.vignetting)
      if (r[0] == f) rows.push_back(r);
    return lerp_by(rows, 1, A);
  };
  std::array<double, 3> k{};
  if (U <= F.front()) {
    k = at(F.front());
  } else if (U >= F.back()) {
    k = at(F.back());
  } else {
    for (size_t i = 0; i + 1 < F.size(); ++i)
      if (F[i] <= U && U <= F[i + 1]) {
        const auto k0 = at(F[i]), k1 = at(F[i + 1]);
        // F has no duplicates and is sorted, so the divisor is above zero. With F at 20 and 40 and
        // U = 25, t is 0.25.
        const double t = (U - F[i]) / (F[i + 1] - F[i]);
        for (int j = 0; j < 3; ++j) k[j] = k0[j] + t * (k1[j] - k0[j]);
        break;
      }
  }
  // A coefficient sum of -0.5 gives g = 0.5, a log2 of -1, and 62.5, which rounds up to 63. The
  // lower bound of 0.2 keeps the logarithm defined when the sum is -1 or less.
  const double g = 1 + k[0] + k[1] + k[2];
  return clamp_amount(std::floor(std::log2(std::max(g, 0.2)) / -1.6 * 100 + 0.5));
}

LensMatch result_for(const LensEntry& e, std::optional<double> focal,
                     std::optional<double> aperture) {
  LensMatch m;
  if (aperture && *aperture > 0) m.aperture = aperture;
  m.maker = e.maker;
  m.model = e.model;
  // A positive focal length wins, then the first distortion row's, then the first vignetting
  // row's, and 35 if there is neither. The value used is reported in m.focal, even when it is a
  // fallback.
  double U = 35;
  if (focal && *focal > 0)
    U = *focal;
  else if (!e.distortion.empty())
    U = e.distortion.front()[0];
  else if (!e.vignetting.empty())
    U = e.vignetting.front()[0];
  m.focal = U;
  if (!e.distortion.empty()) {
    const auto [a, b, c] = lerp_by(e.distortion, 0, U);
    // A weighted sum of 0.16 maps to 100. With a = 0.016 and b = c = 0 the sum is 0.0416, giving
    // 26.
    m.distortion = clamp_amount(std::floor((2.6 * a + 1.8 * b + 1.2 * c) / 0.16 * 100 + 0.5));
  }
  if (!e.vignetting.empty()) m.vignetting = vignetting_amount(e, U, aperture);
  return m;
}

}  // namespace

std::string norm(std::string_view text) {
  const std::string s = lower(text);
  std::string spaced;
  spaced.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size(); ++i) {
    const char cur = s[i];
    if (i > 0) {
      const char prev = s[i - 1];
      auto free_after = [&](size_t j) { return j >= s.size() || !word_char(s[j]); };
      // Parts numbers from letters so that spellings agree: "Ab50mm F2.8" becomes "ab 50 mm f
      // 2.8". A unit must end its word, so "50mmx" stays whole. Lower-casing has to come first,
      // since these tests know only small letters.
      const bool split_unit =
          (lower_az(prev) && digit(cur)) || (digit(prev) && cur == 'f' && free_after(i + 1)) ||
          (digit(prev) && cur == 'm' && i + 1 < s.size() && s[i + 1] == 'm' && free_after(i + 2));
      if (split_unit) spaced += ' ';
    }
    spaced += cur;
  }
  for (char& c : spaced)
    if (!kept(c)) c = ' ';
  std::string out;
  for (const std::string& w : split(spaced, not_space)) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// norm keeps "/" and "+", but they separate tokens here: "50mm f/1.8" gives "50" and "1.8". The
// dropped words would otherwise count as agreement between unrelated lenses. Order and repeats are
// kept.
std::vector<std::string> tokens(std::string_view text) {
  std::vector<std::string> out;
  for (std::string& t : split(norm(text), token_char))
    if (t != "f" && t != "mm" && t != "lens" && t != "compatibles") out.push_back(std::move(t));
  return out;
}

std::array<double, 3> lerp_by(std::span<const LensRow> rows, size_t key, double x) {
  std::vector<LensRow> r(rows.begin(), rows.end());
  // A row needs its key column and the three after it. Key 0 fits the four-column distortion rows
  // and key 1 the five-column vignetting rows.
  std::erase_if(r, [&](const LensRow& row) { return row.size() < key + 4; });
  if (r.empty()) return {0, 0, 0};
  std::stable_sort(r.begin(), r.end(), [&](const LensRow& a, const LensRow& b) {
    return total_key(a[key]) < total_key(b[key]);
  });
  auto cols = [&](const LensRow& row) {
    return std::array<double, 3>{row[key + 1], row[key + 2], row[key + 3]};
  };
  // Outside the table's range the nearest end row is used as it is, with no extrapolation.
  if (x <= r.front()[key]) return cols(r.front());
  if (x >= r.back()[key]) return cols(r.back());
  for (size_t i = 0; i + 1 < r.size(); ++i) {
    const double k0 = r[i][key], k1 = r[i + 1][key];
    if (k0 <= x && x <= k1) {
      // Between keys 24 and 70, x = 47 gives t = 23 / 46 = 0.5.
      const double t = k1 == k0 ? 0 : (x - k0) / (k1 - k0);
      std::array<double, 3> out{};
      for (size_t j = 0; j < 3; ++j)
        out[j] = r[i][key + 1 + j] + t * (r[i + 1][key + 1 + j] - r[i][key + 1 + j]);
      return out;
    }
  }
  // A NaN x ends up here, because it fails each comparison above.
  return {0, 0, 0};
}

// Never reports an error: bad JSON or a missing "lenses" array gives an empty table, in which
// nothing matches.
std::vector<LensEntry> parse_lens_table(std::string_view json) {
  std::vector<LensEntry> out;
  auto doc = parse_json(json);
  if (!doc.ok()) return out;
  const JsonValue* lenses = doc->find("lenses");
  const JsonValue::Array* a = lenses ? lenses->as_array() : nullptr;
  if (!a) return out;
  out.reserve(a->size());
  for (const JsonValue& v : *a) {
    // An element that is not an object still adds an entry. With empty names and no tokens,
    // match_with cannot choose it.
    LensEntry e;
    if (const JsonObject* o = v.as_object()) {
      e.maker = text_of(*o, "m");
      e.model = text_of(*o, "l");
      e.distortion = rows_of(o->find("d"), 4);
      e.vignetting = rows_of(o->find("v"), 5);
    }
    out.push_back(std::move(e));
  }
  return out;
}

const std::vector<LensEntry>& lens_table() { return builtin().entries; }

namespace {
std::optional<LensMatch> match_with(std::span<const LensEntry> table,
                                    const std::vector<Keyed>& keys, std::string_view camera,
                                    std::string_view lens, std::optional<double> focal,
                                    std::optional<double> aperture) {
  const std::string CAM = norm(camera), LEN = norm(lens);
  if (CAM.empty() && LEN.empty()) return std::nullopt;
  const std::vector<std::string> LT = tokens(LEN), CT = tokens(CAM);
  std::vector<std::string> ALL = LT;
  ALL.insert(ALL.end(), CT.begin(), CT.end());
  std::optional<std::string> FT;
  // The first focal token in the lens name becomes a requirement: entries scored by tokens must
  // contain exactly that token.
  for (const std::string& t : LT)
    if (focal_token(t)) {
      FT = t;
      break;
    }
  const LensEntry* best = nullptr;
  double best_score = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    const Keyed& k = keys[i];
    // Short camera names are left out because they could occur inside many models. Each camera hit
    // in one call scores the same, so the first in the table is kept. That score is at least 10.5,
    // above the 9 that tokens can reach when the lens name repeats no word.
    if (!CAM.empty() && CAM.size() >= 5 && k.nl.find(CAM) != std::string::npos) {
      const double score = 10 + 0.1 * double(CAM.size());
      if (score > best_score) best = &table[i], best_score = score;
      continue;
    }
    if (LEN.empty()) continue;
    // An exact lens name ends the search at once, even after an earlier camera hit.
    if (k.nl == LEN || k.nm + " " + k.nl == LEN) return result_for(table[i], focal, aperture);
    size_t m = 0;
    for (const std::string& t : LT) m += has(k.et, t) ? 1 : 0;
    if (FT && !has(k.et, *FT)) continue;
    const double bonus = !k.nm.empty() && has(ALL, k.nm_first) ? 1 : 0;
    // With three lens tokens, two of them among an entry's four, the score is 3.33 + 1.5 = 4.83,
    // or 5.83 with the maker bonus. Two of three is 0.67, so it also passes the 0.6 limit below.
    const double score = bonus + 5.0 * double(m) / double(std::max<size_t>(LT.size(), 1)) +
                         3.0 * double(m) / double(std::max<size_t>(k.et.size(), 1));
    if (!LT.empty() && double(m) / double(LT.size()) >= 0.6 && m >= 2 && score > best_score)
      best = &table[i], best_score = score;
  }
  if (!best) return std::nullopt;
  return result_for(*best, focal, aperture);
}
}  // namespace

std::optional<LensMatch> match_in(std::span<const LensEntry> table, std::string_view camera,
                                  std::string_view lens, std::optional<double> focal,
                                  std::optional<double> aperture) {
  return match_with(table, make_keys(table), camera, lens, focal, aperture);
}

std::optional<LensMatch> match_lens_profile(std::string_view camera, std::string_view lens,
                                            std::optional<double> focal,
                                            std::optional<double> aperture) {
  const Builtin& b = builtin();
  return match_with(b.entries, b.keys, camera, lens, focal, aperture);
}

}  // namespace quenlory::lensfun
