// Camera Raw develop settings to a recipe: one step per tool in a fixed
// order, the crop and perspective into the geometry, and notes naming what
// the recipe cannot carry.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#include "catalog/lightroom/crs.h"
#include "contract/tools.h"
#include "text_util.h"

namespace quenlory::lightroom::crs {

namespace {

// These names are pasted onto setting prefixes and, in lower case, become parameter names: "Red"
// reads HueAdjustmentRed and writes redH. Spelling and capitals must therefore match the setting
// names exactly.
constexpr std::array<std::string_view, 8> kColours = {"Red",  "Orange", "Yellow", "Green",
                                                      "Aqua", "Blue",   "Purple", "Magenta"};

// Keeps an absent setting distinct from a stored zero, so push_edit can leave the parameter out
// instead of writing 0.
std::optional<JsonValue> json(std::optional<double> v) {
  if (!v) return std::nullopt;
  return JsonValue(*v);
}

std::string lower(std::string_view s) { return text::ascii_lower(s); }

// A 32-bit float, or none when the value does not fit one.
std::optional<float> f32(std::optional<double> v) {
  // The range is tested before the cast because converting a double beyond the float range is
  // undefined behaviour.
  if (!v || std::fabs(*v) > FLT_MAX) return std::nullopt;
  return static_cast<float>(*v);
}

// An empty list or a blank string counts as nothing there. Any other kind of value counts as
// content, even a zero or a false, so on/off settings need flag() instead.
bool has_content(const CrsVal& v) {
  if (const auto* l = std::get_if<std::vector<double>>(&v)) return !l->empty();
  if (const auto* s = std::get_if<std::string>(&v)) return !text::trim(*s).empty();
  return true;
}

void light(const CrsSettings& s, std::vector<Edit>& edits) {
  // Tests whether the settings are there, not their values: an Exposure2012 of 0 still selects the
  // newer names. The older scale is used only when Exposure2012 gives no number and Exposure or
  // Brightness does.
  const bool older = !num(s, "Exposure2012") && (num(s, "Exposure") || num(s, "Brightness"));
  if (!older) {
    push_edit(edits, "light",
              {{"exposure", json(num(s, "Exposure2012"))},
               {"contrast", json(num(s, "Contrast2012"))},
               {"highlights", json(num(s, "Highlights2012"))},
               {"shadows", json(num(s, "Shadows2012"))},
               {"whites", json(num(s, "Whites2012"))},
               {"blacks", json(num(s, "Blacks2012"))}});
    return;
  }
  // A Brightness of 50 is neutral and 100 units equal one unit of exposure, so Exposure 0.5 with
  // Brightness 80 gives 0.5 + 0.3 = 0.8. A missing Brightness adds 0, not -0.5.
  const double exposure = num(s, "Exposure").value_or(0) +
                          (num(s, "Brightness") ? (*num(s, "Brightness") - 50) / 100 : 0);
  // Converts only a value that is present; otherwise a missing Contrast would come out as -25
  // instead of being left out.
  auto map = [](std::optional<double> v, auto f) -> std::optional<JsonValue> {
    if (!v) return std::nullopt;
    return JsonValue(f(*v));
  };
  // The older sliders rest at other values, so each is shifted to rest at 0. Contrast 25 becomes
  // 0, HighlightRecovery 40 becomes -40, and Shadows 25 becomes (5 - 25) * 1.5 = -30, because a
  // higher old Shadows value means darker blacks.
  push_edit(edits, "light",
            {{"exposure", JsonValue(exposure)},
             {"contrast", map(num(s, "Contrast"), [](double v) { return v - 25; })},
             {"highlights", map(num(s, "HighlightRecovery"), [](double v) { return -v; })},
             {"shadows", json(num(s, "FillLight"))},
             {"blacks", map(num(s, "Shadows"), [](double v) { return (5 - v) * 1.5; })}});
}

// Takes the first usable source: the incremental pair, then an absolute temperature, and failing
// both a note for the automatic mode. A missing WhiteBalance is treated as "Custom", so stored
// numbers still count.
void balance(const CrsSettings& s, std::vector<Edit>& edits, std::vector<std::string>& notes) {
  const std::string mode = text(s, "WhiteBalance").value_or("Custom");
  // Returns before any number is read, so a temperature stored beside "As Shot" adds neither an
  // edit nor a note.
  if (mode == "As Shot") return;
  const auto it = num(s, "IncrementalTemperature");
  const auto itint = num(s, "IncrementalTint");
  // One of the two is enough; the absent one is left out of the edit. These values are already
  // relative, so they pass through unscaled and without the "approximate" note.
  if (it || itint) {
    push_edit(edits, "balance", {{"temp", json(it)}, {"tint", json(itint)}});
    return;
  }
  auto t = num(s, "Temperature");
  if (!t) t = num(s, "ColorTemperature");
  // The lower bound also keeps zero and negative temperatures out of the division below.
  if (t && *t >= 1500) {
    // Works in mireds (1000000 / kelvin), measured from 5500 K, which is 181.82. 10000 K gives
    // (181.82 - 100) * 0.5 = 40.9, and 2000 K gives -159.1, which is clamped to -100.
    const double temp = std::clamp((181.8181818181818 - 1000000 / *t) * 0.5, -100.0, 100.0);
    const auto tint = num(s, "Tint");
    push_edit(edits, "balance",
              {{"temp", JsonValue(temp)},
               {"tint", tint ? std::optional<JsonValue>(JsonValue(*tint * 0.67)) : std::nullopt}});
    // Added whenever an absolute temperature was converted, even if push_edit dropped the result
    // as neutral.
    notes.emplace_back("white balance is approximate");
    return;
  }
  // Reached only without incremental values and without a temperature of at least 1500, so an
  // "Auto" photo with usable numbers is carried by those numbers.
  if (mode == "Auto") notes.emplace_back("automatic white balance");
}

void mixer(const CrsSettings& s, std::vector<Edit>& edits) {
  // Either setting alone is enough. A missing Treatment compares unequal to the string, so it
  // needs no check of its own.
  const bool bw = flag(s, "ConvertToGrayscale") || text(s, "Treatment") == "Black & White";
  if (bw) {
    ParamMap params;
    params.set("enabled", JsonValue(true));
    for (auto c : kColours)
      if (auto v = num(s, "GrayMixer" + std::string(c))) params.set(lower(c), JsonValue(*v));
    // Goes straight into the list, not through push_edit: the switch to black and white must
    // survive even when no GrayMixer value is stored. The return that follows means a photo gets
    // either "bw" or "hsl", never both.
    edits.push_back(Edit::make("bw", std::move(params)));
    return;
  }
  ParamPairs pairs;
  for (auto c : kColours) {
    const std::string colour(c);
    // Red, for example, yields redH, redS and redL. Absent settings stay in the pairs as empty
    // values and are dropped by push_edit.
    pairs.emplace_back(lower(c) + "H", json(num(s, "HueAdjustment" + colour)));
    pairs.emplace_back(lower(c) + "S", json(num(s, "SaturationAdjustment" + colour)));
    pairs.emplace_back(lower(c) + "L", json(num(s, "LuminanceAdjustment" + colour)));
  }
  push_edit(edits, "hsl", pairs);
}

// Four saturations decide whether there is an edit at all. If each is zero or missing, stored
// hues, blending and balance are ignored, since a hue without saturation tints nothing.
void grade(const CrsSettings& s, std::vector<Edit>& edits) {
  bool any = false;
  for (const char* n : {"SplitToningShadowSaturation", "SplitToningHighlightSaturation",
                        "ColorGradeMidtoneSat", "ColorGradeGlobalSat"}) {
    const auto v = num(s, n);
    any = any || (v && *v != 0);
  }
  if (!any) return;
  // Shadow and highlight hue and saturation are read from the SplitToning names, while their
  // luminance and all midtone and global values come from the ColorGrade names. A new row needs
  // the array size raised as well.
  static const std::array<std::pair<const char*, const char*>, 14> kRows = {{
      {"shadowHue", "SplitToningShadowHue"},
      {"shadowSat", "SplitToningShadowSaturation"},
      {"shadowLum", "ColorGradeShadowLum"},
      {"midHue", "ColorGradeMidtoneHue"},
      {"midSat", "ColorGradeMidtoneSat"},
      {"midLum", "ColorGradeMidtoneLum"},
      {"highHue", "SplitToningHighlightHue"},
      {"highSat", "SplitToningHighlightSaturation"},
      {"highLum", "ColorGradeHighlightLum"},
      {"globalHue", "ColorGradeGlobalHue"},
      {"globalSat", "ColorGradeGlobalSat"},
      {"globalLum", "ColorGradeGlobalLum"},
      {"blend", "ColorGradeBlending"},
      {"balance", "SplitToningBalance"},
  }};
  ParamPairs pairs;
  for (const auto& [param, setting] : kRows) pairs.emplace_back(param, json(num(s, setting)));
  push_edit(edits, "grade", pairs);
}

void sharpen(const CrsSettings& s, std::vector<Edit>& edits) {
  const double amount = num(s, "Sharpness").value_or(0);
  if (amount <= 0) return;
  const auto radius = num(s, "SharpenRadius");
  const auto detail = num(s, "SharpenDetail");
  const auto masking = num(s, "SharpenEdgeMasking");
  // 40, 1, 25 and 0 are taken as the untouched state and give no edit; a missing radius, detail or
  // masking counts as untouched. Amount 40 with radius 1.2 does give an edit.
  if (amount == 40 && (!radius || *radius == 1) && (!detail || *detail == 25) &&
      (!masking || *masking == 0))
    return;
  // The amount is rescaled by 1.5 and rounded: 40 becomes 27 and 150 becomes 100. The other three
  // keep their scale.
  push_edit(edits, "sharpen",
            {{"amount", JsonValue(std::round(amount / 1.5))},
             {"radius", json(radius)},
             {"detail", json(detail)},
             {"masking", json(masking)}});
}

void denoise(const CrsSettings& s, std::vector<Edit>& edits) {
  const double l = num(s, "LuminanceSmoothing").value_or(0);
  const double c = num(s, "ColorNoiseReduction").value_or(0);
  // Colour noise reduction of 25 is taken as the untouched state. Luminance 0 with colour 25 gives
  // no edit, while luminance 10 with colour 25 gives luma 10 and chroma 25.
  if (!(l != 0 || (c != 0 && c != 25))) return;
  push_edit(edits, "denoise",
            {{"luma", JsonValue(l)},
             {"detail", json(num(s, "LuminanceNoiseReductionDetail"))},
             {"chroma", JsonValue(c)}});
}

// The perspective values are set first, so every early return below still carries them; only the
// crop is optional.
Geometry geometry(const CrsSettings& s, bool with_crop) {
  Geometry g = Geometry::make_default();
  const auto rotate = f32(num(s, "PerspectiveRotate"));
  g.vertical = f32(num(s, "PerspectiveVertical")).value_or(0);
  g.horizontal = f32(num(s, "PerspectiveHorizontal")).value_or(0);
  g.scaleX = f32(num(s, "PerspectiveAspect")).value_or(0);
  g.angle = rotate.value_or(0);
  // A missing HasCrop does not block the crop, but one that is present and not true does.
  if (!with_crop || (s.contains("HasCrop") && !flag(s, "HasCrop"))) return g;
  const auto left = f32(num(s, "CropLeft"));
  const auto top = f32(num(s, "CropTop"));
  const auto right = f32(num(s, "CropRight"));
  const auto bottom = f32(num(s, "CropBottom"));
  // All four edges are needed. With one missing, the crop angle is ignored too.
  if (!left || !top || !right || !bottom) return g;
  const float a = f32(num(s, "CropAngle")).value_or(0);
  // Edges 0, 0, 1, 1 with no angle are the whole frame and leave the default crop and aspect. An
  // angle alone is enough to go on.
  if (!(*left > 0 || *top > 0 || *right < 1 || *bottom < 1 || a != 0)) return g;
  g.aspect = "free";
  // The crop angle and the perspective rotation share one field, so they are added: 40 and 10 make
  // 50, clamped to 45.
  g.angle = std::clamp(a + rotate.value_or(0), -45.0f, 45.0f);
  // Turns edges into an origin and a size: left 0.1 and right 0.9 give a width of 0.8. The floor
  // of 0.05 keeps equal or reversed edges from giving an empty or negative size.
  g.crop = {*left, *top, std::clamp(*right - *left, 0.05f, 1.0f),
            std::clamp(*bottom - *top, 0.05f, 1.0f)};
  return g;
}

void unsupported(const CrsSettings& s, std::vector<std::string>& notes) {
  if (s.empty()) return;
  // Each group yields at most one note however many of its settings are filled. Null pointers pad
  // the shorter groups to four names and are skipped in the loop.
  static const std::array<std::pair<const char*, std::array<const char*, 4>>, 3> kGroups = {{
      {"masks",
       {"MaskGroupBasedCorrections", "PaintBasedCorrections", "GradientBasedCorrections",
        "CircularGradientBasedCorrections"}},
      {"spot removal", {"RetouchInfo", "RetouchAreas", nullptr, nullptr}},
      {"look profile", {"Look", "RGBTable", nullptr, nullptr}},
  }};
  for (const auto& [note, names] : kGroups) {
    for (const char* n : names) {
      if (!n) continue;
      const auto it = s.find(n);
      if (it != s.end() && has_content(it->second)) {
        notes.emplace_back(note);
        break;
      }
    }
  }
  // Kept out of the table because has_content would count a stored 0 or false as present, and a
  // switched-off profile must give no note.
  if (flag(s, "LensProfileEnable")) notes.emplace_back("lens profile");
}

}  // namespace

// Accepts a stored number or a text that reads as one after trimming. A missing setting, a boolean
// or a list gives none, so callers can treat all of these as absent.
std::optional<double> num(const CrsSettings& s, const std::string& name) {
  const auto it = s.find(name);
  if (it == s.end()) return std::nullopt;
  if (const auto* d = std::get_if<double>(&it->second)) return *d;
  if (const auto* t = std::get_if<std::string>(&it->second)) return read_decimal(text::trim(*t));
  return std::nullopt;
}

std::optional<std::string> text(const CrsSettings& s, const std::string& name) {
  const auto it = s.find(name);
  if (it == s.end()) return std::nullopt;
  if (const auto* t = std::get_if<std::string>(&it->second)) return *t;
  return std::nullopt;
}

// True for the number 1, the texts "1" and "true" in any case, and a stored true. Everything else
// is off, including 2, a missing setting and a text with spaces around it, as nothing is trimmed
// here.
bool flag(const CrsSettings& s, const std::string& name) {
  const auto it = s.find(name);
  if (it == s.end()) return false;
  if (const auto* d = std::get_if<double>(&it->second)) return *d == 1;
  if (const auto* t = std::get_if<std::string>(&it->second))
    return *t == "1" || text::ascii_lower(*t) == "true";
  if (const auto* b = std::get_if<bool>(&it->second)) return *b;
  return false;
}

// Reads a flat list x0, y0, x1, y1 on a 0 to 255 scale and returns [x, y] pairs on 0 to 1. A
// malformed list and a curve that changes nothing both give none, so neither produces a parameter.
std::optional<JsonValue> curve(const CrsSettings& s, const std::string& name) {
  const auto it = s.find(name);
  if (it == s.end()) return std::nullopt;
  const auto* list = std::get_if<std::vector<double>>(&it->second);
  if (!list || list->size() < 4 || list->size() % 2 != 0) return std::nullopt;
  std::vector<std::pair<double, double>> pts;
  for (size_t i = 0; i < list->size(); i += 2)
    pts.emplace_back(std::clamp((*list)[i] / 255, 0.0, 1.0),
                     std::clamp((*list)[i + 1] / 255, 0.0, 1.0));
  // The sort must be stable: of points with the same x, the one listed first then comes first and
  // is the one kept below. strong_order gives a total order even with a NaN, which plain less-than
  // would not.
  std::stable_sort(pts.begin(), pts.end(), [](const auto& a, const auto& b) {
    return std::strong_order(a.first, b.first) < 0;
  });
  std::vector<std::pair<double, double>> kept;
  // Drops a point whose x is within 0.0001 of the last kept one. Neighbouring whole inputs are
  // 1/255 = 0.0039 apart, so they are never merged.
  for (const auto& p : pts)
    if (kept.empty() || std::fabs(p.first - kept.back().first) > 0.0001) kept.push_back(p);
  if (kept.size() < 2) return std::nullopt;
  // A curve lying on the diagonal is no adjustment. The tolerance is about half of one 1/255 step,
  // so (128, 128) passes as straight while (128, 129), off by 0.0039, makes it a real curve.
  if (std::all_of(kept.begin(), kept.end(),
                  [](const auto& p) { return std::fabs(p.first - p.second) < 0.002; }))
    return std::nullopt;
  JsonValue::Array out;
  for (const auto& [x, y] : kept) out.push_back(JsonValue(JsonValue::Array{x, y}));
  return JsonValue(std::move(out));
}

std::optional<JsonValue> curve_for(const CrsSettings& s, const std::string& suffix) {
  if (auto c = curve(s, "ToneCurvePV2012" + suffix)) return c;
  return curve(s, "ToneCurve" + suffix);
}

// The common gate for edits: absent values are left out, and an edit with no parameters, or with
// only neutral ones, is not added. The tool name has to be one that the tools contract knows.
void push_edit(std::vector<Edit>& edits, std::string_view tool, const ParamPairs& pairs) {
  ParamMap params;
  for (const auto& [name, value] : pairs)
    if (value) params.set(name, *value);
  if (params.empty()) return;
  Edit e = Edit::make(tool, std::move(params));
  // Must look at e.params, since params was moved from on the line above.
  if (!tools::is_neutral(tool, e.params)) edits.push_back(std::move(e));
}

// The order of the calls is the order of the edits in the recipe, so moving a call changes the
// result. with_crop affects only the crop part of the geometry.
Converted crs_to_recipe(const CrsSettings& s, bool with_crop) {
  Converted out;
  Recipe& r = out.recipe;
  light(s, r.edits);
  balance(s, r.edits, out.notes);
  push_edit(r.edits, "color",
            {{"vibrance", json(num(s, "Vibrance"))}, {"saturation", json(num(s, "Saturation"))}});
  mixer(s, r.edits);
  push_edit(r.edits, "curves",
            {{"rgb", curve_for(s, "")},
             {"r", curve_for(s, "Red")},
             {"g", curve_for(s, "Green")},
             {"b", curve_for(s, "Blue")}});
  grade(s, r.edits);
  auto clarity = num(s, "Clarity2012");
  // The older name is read only when Clarity2012 gives no number; a stored 0 there is kept as the
  // answer.
  if (!clarity) clarity = num(s, "Clarity");
  push_edit(r.edits, "structure",
            {{"clarity", json(clarity)}, {"texture", json(num(s, "Texture"))}});
  sharpen(s, r.edits);
  denoise(s, r.edits);
  push_edit(r.edits, "dehaze", {{"amount", json(num(s, "Dehaze"))}});
  // The amount decides alone: without it, a stored midpoint or feather would still form parameters
  // for a vignette that is switched off. Grain below follows the same rule.
  if (const auto v = num(s, "PostCropVignetteAmount"); v && *v != 0)
    push_edit(r.edits, "vignette",
              {{"amount", JsonValue(*v)},
               {"size", json(num(s, "PostCropVignetteMidpoint"))},
               {"roundness", json(num(s, "PostCropVignetteRoundness"))},
               {"feather", json(num(s, "PostCropVignetteFeather"))}});
  if (const auto v = num(s, "GrainAmount"); v && *v != 0)
    push_edit(r.edits, "grain",
              {{"amount", JsonValue(*v)},
               {"size", json(num(s, "GrainSize"))},
               {"roughness", json(num(s, "GrainFrequency"))}});
  r.geometry = geometry(s, with_crop);
  unsupported(s, out.notes);
  // Runs last so that it covers the edits and the geometry together. r refers to out.recipe, so
  // the cleaned recipe is what gets returned.
  r = Recipe::sanitize(std::move(r));
  return out;
}

}  // namespace quenlory::lightroom::crs
