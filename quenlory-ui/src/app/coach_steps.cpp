// The colour cast of a small preview's grey-looking surfaces, turned into a
// balance step; merging plans and applying a step.
#include "ui/app/coach_steps.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "contract/tools.h"

namespace quenlory::coach_steps {
namespace {

// Estimates a colour cast from a preview's near-grey pixels, words it as a balance step, and
// merges such steps into plans and edit lists. Pixels pass from grey_candidates through cast_of to
// cast_step, and the last two return nothing when the evidence is too thin. Plans match steps by
// title, while merge_suggestion matches edits by tool. No state is held between calls.
double two_decimals(double v) { return std::round(v * 100) / 100 + 0.0; }

}  // namespace

std::vector<uint8_t> grey_candidates(std::span<const uint8_t> rgba, uint32_t width,
                                     uint32_t height) {
  std::vector<uint8_t> out;
  if (width == 0) return out;
  // With a height of 100, rows 0 to 54 count as possible sky; bluish pixels there are skipped so
  // that a blue sky is not taken for a cast.
  const uint64_t sky_rows = uint64_t(height) * 55 / 100;
  for (size_t i = 0; (i + 1) * 4 <= rgba.size(); ++i) {
    const uint8_t* p = rgba.data() + i * 4;
    const double r = p[0], g = p[1], b = p[2];
    if (g <= b && b > 1.08 * r && i / width < sky_rows) continue;
    const double hi = std::max({r, g, b}), lo = std::min({r, g, b});
    // The spread must stay under 30% of the brightest channel: (200, 150, 180) passes with 50
    // against 60, (200, 130, 180) does not. The floor of 1 lets pure black through without a zero
    // limit.
    if (hi - lo < 0.3 * std::max(hi, 1.0)) out.insert(out.end(), p, p + 4);
  }
  return out;
}

std::optional<std::pair<double, double>> cast_of(std::span<const uint8_t> rgba, uint32_t width,
                                                 uint32_t height) {
  if (width == 0 || rgba.size() < size_t(width) * height * 4) return std::nullopt;
  const std::vector<uint8_t> grey = grey_candidates(rgba, width, height);
  // Fewer than a tenth of the pixels being near grey is too little to judge by.
  if (grey.size() * 10 < rgba.size()) return std::nullopt;
  double r = 0, g = 0, b = 0;
  size_t n = 0;
  for (size_t i = 0; i + 3 < grey.size(); i += 4) {
    const uint8_t hi = std::max({grey[i], grey[i + 1], grey[i + 2]});
    // Near-black and near-clipped pixels say little about a cast, so they stay out of the mean.
    if (hi < 12 || hi > 245) continue;
    r += grey[i];
    g += grey[i + 1];
    b += grey[i + 2];
    ++n;
  }
  if (n <= 15) return std::nullopt;
  r /= 255.0 * double(n);
  g /= 255.0 * double(n);
  b /= 255.0 * double(n);
  // Means of 0.4 red, 0.5 green and 0.6 blue give temp 16 and tint 0. Adding 0.0 turns a negative
  // zero into a plain one.
  const double temp = two_decimals(std::clamp(80 * (b - r), -100.0, 100.0));
  const double tint = std::round(std::clamp(90 * ((r + b) / 2 - g), -100.0, 100.0)) + 0.0;
  return std::pair{temp, tint};
}

std::optional<coach::CoachSuggestion> cast_step(std::span<const uint8_t> rgba, uint32_t width,
                                                uint32_t height, double temp, double tint) {
  const auto cast = cast_of(rgba, width, height);
  // The two parts are judged together, so 6 and 6 (length about 8.5) make a step although neither
  // reaches 8.
  if (!cast || std::hypot(cast->first, cast->second) < 8) return std::nullopt;
  const auto [t, n] = *cast;
  const char* word =
      std::abs(t) >= std::abs(n) ? (t > 0 ? "blue" : "orange") : (n > 0 ? "magenta" : "green");
  coach::CoachSuggestion s;
  s.title = std::string("Remove the ") + word + " tint";
  s.reason = std::string("Surfaces that could be gray lean ") + word +
             "; neutral whites let the other colors separate.";
  s.tool = "balance";
  // The cast is added to the current setting, so a temp of 95 with a cast of 16 stops at 100.
  s.params.set("temp", two_decimals(std::clamp(temp + t, -100.0, 100.0)));
  s.params.set("tint", std::round(std::clamp(tint + n, -100.0, 100.0)) + 0.0);
  return s;
}

std::vector<coach::CoachSuggestion> kept_steps(const std::vector<coach::CoachSuggestion>& steps,
                                               const std::map<std::string, std::string>& marks) {
  std::vector<coach::CoachSuggestion> out;
  for (const auto& s : steps)
    if (marks.count(s.title)) out.push_back(s);
  return out;
}

std::vector<coach::CoachSuggestion> merge_plan(const std::vector<coach::CoachSuggestion>& old_plan,
                                               const std::map<std::string, std::string>& marks,
                                               const std::vector<coach::CoachSuggestion>& fresh) {
  std::vector<coach::CoachSuggestion> out = kept_steps(old_plan, marks);
  std::set<std::string> titles;
  for (const auto& s : out) titles.insert(s.title);
  // A marked old step wins over a fresh one of the same title, and repeats within the fresh list
  // are dropped too.
  for (const auto& s : fresh)
    if (titles.insert(s.title).second) out.push_back(s);
  return out;
}

// Only an unmasked edit is reused, since a masked one covers just part of the photo. Parameters
// the step does not name keep their values there, while a new edit takes them from the tool's
// defaults.
void merge_suggestion(std::vector<Edit>& edits, const coach::CoachSuggestion& step) {
  auto it = std::find_if(edits.begin(), edits.end(),
                         [&](const Edit& e) { return e.tool == step.tool && !e.mask; });
  if (it != edits.end()) {
    it->enabled = true;
    for (const auto& [name, v] : step.params) it->params.set(name, v);
    return;
  }
  ParamMap params = tools::defaults(step.tool);
  for (const auto& [name, v] : step.params) params.set(name, v);
  edits.push_back(Edit::make(step.tool, std::move(params)));
}

}  // namespace quenlory::coach_steps
