// What each recognised concept of an edit command does to the recipe: the
// tools, parameters and values, relative to the values the recipe holds now.
#include <algorithm>
#include <cmath>

#include "ai/command.h"
#include "command_step.h"

namespace quenlory::command {

// Row order matters: parse_command walks the rows from the top and removes each word it matches.
// Phrases therefore come before rows holding their parts: "dark corners" and "too dark" are
// claimed before Darker can see "dark", and "eye bags" before Eyes can see "eye". The last two
// fields, colour and hue, are read only for Colour rows. The table is built on the first call and
// the returned reference stays valid.
const std::vector<ConceptRow>& concept_rows() {
  using C = Concept;
  static const std::vector<ConceptRow> rows = {
      {C::Bw, {"bw", "mono", "monochrome", "grayscale", "greyscale", "gray scale", "黑白"}, {}, 0},
      {C::Sepia, {"sepia", "棕褐"}, {}, 0},
      {C::Cinematic, {"cinematic", "movie", "movie look", "filmic", "电影"}, {}, 0},
      {C::Matte, {"matte", "faded", "fade", "哑光", "褪色"}, {}, 0},
      {C::Golden,
       {"golden hour", "sunset light", "sunset", "golden", "黄金时刻", "夕阳", "日落"},
       {},
       0},
      {C::Dramatic, {"dramatic", "moody", "戏剧"}, {}, 0},
      {C::HighKey, {"high key", "高调"}, {}, 0},
      {C::Teeth, {"teeth", "牙"}, {}, 0},
      {C::DarkCircles, {"dark circles", "eye bags", "黑眼圈", "眼袋"}, {}, 0},
      {C::Eyes, {"eyes", "eye", "眼睛", "眼神"}, {}, 0},
      {C::Blemish, {"blemish", "blemishes", "pimple", "pimples", "acne", "痘", "瑕疵"}, {}, 0},
      {C::Smooth, {"smooth", "smoother", "retouch", "磨皮", "美颜"}, {}, 0},
      {C::Bokeh, {"bokeh", "blur", "blurred", "out of focus", "虚化"}, {}, 0},
      {C::Dehaze,
       {"dehaze", "de haze", "haze", "hazy", "haziness", "foggy", "clearer", "去雾", "通透"},
       {},
       0},
      {C::Noise,
       {"noise", "noisy", "denoise", "de noise", "grainy", "降噪", "噪点", "去噪"},
       {},
       0},
      {C::FilmGrain, {"grain", "颗粒"}, {}, 0},
      {C::Sharp,
       {"sharp", "sharper", "sharpen", "sharpness", "crisp", "crisper", "blurry", "锐化", "清晰",
        "锐利"},
       {},
       0},
      {C::Clarity,
       {"clarity", "texture", "detail", "details", "detailed", "structure", "punch", "punchy",
        "punchier", "质感", "纹理", "细节"},
       {},
       0},
      {C::Glow, {"glow", "dreamy", "梦幻", "柔光"}, {}, 0},
      {C::Vignette,
       {"vignette", "vignetting", "dark corners", "darker corners", "dark edges", "darker edges",
        "暗角"},
       {},
       0},
      {C::Warm, {"warm", "warmer", "warmth", "warmly", "warming", "暖"}, {}, 0},
      {C::Cool, {"cool", "cooler", "cooling", "cold", "colder", "冷"}, {}, 0},
      {C::Temperature, {"temperature", "white balance", "色温"}, {}, 0},
      {C::Colour, {"red", "redder", "reddish", "红"}, "red", 0},
      {C::Colour, {"orange", "橙"}, "orange", 30},
      {C::Colour, {"yellow", "yellower", "黄"}, "yellow", 55},
      {C::Colour, {"green", "greener", "greens", "绿"}, "green", 120},
      {C::Colour, {"aqua", "teal", "cyan", "青"}, "aqua", 185},
      {C::Colour, {"blue", "bluer", "blues", "蓝"}, "blue", 225},
      {C::Colour, {"purple", "violet", "紫"}, "purple", 275},
      {C::Colour, {"magenta", "pink", "pinker", "粉"}, "magenta", 325},
      {C::Saturation,
       {"saturation", "saturated", "saturate", "vibrance", "vibrant", "vivid", "colorful",
        "colourful", "colors", "colours", "color", "colour", "饱和", "鲜艳", "色彩"},
       {},
       0},
      {C::Muted, {"muted", "pastel", "desaturate", "desaturated", "pale", "素雅", "低饱和"}, {}, 0},
      {C::Contrast, {"contrast", "对比", "反差"}, {}, 0},
      {C::Flat, {"flat", "平淡"}, {}, 0},
      {C::Whites, {"whites", "白场"}, {}, 0},
      {C::Blacks, {"blacks", "黑场"}, {}, 0},
      {C::Overexposed,
       {"overexposed", "over exposed", "blown out", "blown", "too bright", "过曝", "太亮"},
       {},
       0},
      {C::Underexposed, {"underexposed", "under exposed", "too dark", "欠曝", "太暗"}, {}, 0},
      {C::Brighter,
       {"brighter", "brighten", "brightness", "bright", "lighter", "lighten", "light up",
        "exposure", "lift", "提亮", "变亮", "亮"},
       {},
       0},
      {C::Darker,
       {"darker", "darken", "dark", "dimmer", "dim", "deepen", "deeper", "压暗", "变暗", "暗"},
       {},
       0},
      {C::Softer, {"softer", "soft", "柔和"}, {}, 0},
  };
  return rows;
}

namespace {

// Results within 1e-9 of a whole number become that number, and others keep two decimals, so
// 12.345678 becomes 12.35. Infinity and NaN pass through unchanged.
double round2(double v) {
  if (!std::isfinite(v)) return v;
  double whole = std::round(v);
  if (std::fabs(v - whole) < 1e-9) return whole;
  return std::round(v * 100) / 100;
}

// Plain substring test that ignores word boundaries. It suits Chinese, which has no spaces between
// words, and stems such as "saturat".
bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The concept functions below read the clause through this context.
struct Ctx {
  // Held by reference, so the Intent must outlive the Ctx.
  const Intent& in;
  double k() const { return in.strength; }
  double d() const { return in.direction; }
  // Reads the working recipe, which already holds the earlier changes of the same command, from
  // the edit that matches the clause's area.
  double cur(std::string_view tool, std::string_view name) const {
    return current(in.working_recipe, tool, name, in.area);
  }
  // For tools whose patches carry no area. Reading with the clause's area would look up a masked
  // edit instead of the one the patch will change.
  double cur_plain(std::string_view tool, std::string_view name) const {
    return current(in.working_recipe, tool, name, std::nullopt);
  }
  // Here s gives the sign and c the size of a normal step. Strength and any typed number are added
  // from the intent, so callers pass only these and the current value.
  double step(double cur, double s, double c) const {
    return step_value(cur, s, c, k(), in.has_number, in.number, in.absolute);
  }
  // Gives a fixed amount that ignores both the current value and a typed number. A base of 45 at
  // strength 1.8 becomes 81.
  double capped(double c) const { return std::min(std::round(c * k()), 100.0); }
  bool word(std::string_view w) const { return has(in.text, w); }
  bool tone_set() const { return in.tone != Tone::None; }
  bool shadows() const { return in.tone == Tone::Shadows; }
};

Patch one(std::string_view tool, std::string_view name, double value,
          std::optional<Area> area = std::nullopt) {
  return make_patch(tool, {{name, value}}, area);
}

// The on/off value is a boolean, which make_patch cannot carry because it takes only doubles, so
// it is inserted afterwards at the front.
Patch bw_patch(bool enabled, std::initializer_list<std::pair<std::string_view, double>> more) {
  Patch p = make_patch("bw", more, std::nullopt);
  p.params.insert(p.params.begin(), {"enabled", JsonValue(enabled)});
  return p;
}

// Exposure, shadows or highlights, by the tone the clause names.
Patch brightness(const Ctx& c, double x) {
  std::string_view name = c.in.tone == Tone::Shadows      ? "shadows"
                          : c.in.tone == Tone::Highlights ? "highlights"
                                                          : "exposure";
  // Exposure uses a much finer scale than shadows and highlights, hence 0.4 against 25.
  double step = c.in.tone == Tone::None ? 0.4 : 25;
  return one("light", name, c.step(c.cur("light", name), x, step), c.in.area);
}

// The shadow or highlight colour of the grading tool.
Patch grade_tone(const Ctx& c, double hue, double sat) {
  // Any tone other than shadows is written as highlights, so callers check tone_set first. The
  // patch covers the whole picture.
  if (c.shadows()) return make_patch("grade", {{"shadowHue", hue}, {"shadowSat", sat}}, {});
  return make_patch("grade", {{"highHue", hue}, {"highSat", sat}}, {});
}

// Shared by intent_patches and intent_words, so the words that choose the eye size are the same
// ones removed from the leftovers.
bool eyes_bigger(const Ctx& c) {
  return c.word("bigger") || c.word("larger") || contains(c.in.text, "大");
}

// The first matching case wins: blue sky, a named tone, green plants, a tint for another area,
// then the plain colour band. A reducing clause skips the first four and always lands on the band,
// since taking colour away only makes sense there.
std::vector<Patch> colour_patches(const Ctx& c, std::string_view colour, double hue) {
  const auto area = c.in.area;
  double k = c.k();
  // A bluer sky takes more than blue saturation: blue is also darkened, aqua is shifted and
  // strengthened, and the white balance is cooled. At normal strength, blueL falls by 14 and temp
  // by 22. Both patches use the Sky mask, one for each tool.
  if (colour == "blue" && area == Area::Sky && c.d() >= 0) {
    double blue_s = c.step(c.cur("hsl", "blueS"), c.d(), 26);
    double blue_l = c.cur("hsl", "blueL") - std::round(14 * k);
    return {
        make_patch(
            "hsl",
            {{"blueS", blue_s}, {"blueL", blue_l}, {"aquaH", 25}, {"aquaS", std::round(14 * k)}},
            Area::Sky),
        one("balance", "temp", c.cur("balance", "temp") - 22 * k, Area::Sky)};
  }
  if (c.d() >= 0 && c.tone_set()) return {grade_tone(c, hue, std::round(18 * k))};
  // Builds on the present amount, so repeated requests add up until the cap: 80 + 26 stops at 100.
  if (colour == "green" && area == Area::Plants && c.d() >= 0) {
    return {one("foliage", "amount",
                std::min(c.cur_plain("foliage", "amount") + std::round(26 * k), 100.0))};
  }
  // An area without a number gets a tint over everything in it, which also works where the colour
  // is not there yet. A typed number goes on to the band below, where step can use it.
  if (!c.in.has_number && area && c.d() >= 0) {
    return {make_patch("grade", {{"globalHue", hue}, {"globalSat", std::round(14 * k)}}, area)};
  }
  // Joins the colour name and "S", so "red" addresses "redS". The colour names in concept_rows
  // must therefore match the hsl parameter names.
  std::string band = std::string(colour) + "S";
  return {one("hsl", band, c.step(c.cur("hsl", band), c.d(), 26), area)};
}

}  // namespace

// Numeric values are rounded here, so callers can pass raw sums. The order of the pairs is kept.
Patch make_patch(std::string_view tool,
                 std::initializer_list<std::pair<std::string_view, double>> pairs,
                 std::optional<Area> area) {
  Patch p;
  p.tool = std::string(tool);
  p.area = area;
  for (const auto& [name, value] : pairs) p.params.emplace_back(std::string(name), round2(value));
  return p;
}

// Only computes patches; the caller applies them. Values come about in three ways: a step from the
// current value, a fixed capped amount, or the current value plus an offset scaled by strength.
// Passing area masks the change to it, while leaving it out or passing empty braces makes it cover
// the whole picture.
std::vector<Patch> intent_patches(const ConceptRow& row, const Intent& intent) {
  const Ctx c{intent};
  const double k = c.k();
  const double d = c.d();
  const auto area = intent.area;
  const std::string_view text = intent.text;
  switch (row.id) {
    case Concept::Bw:
      // A reducing clause switches the conversion off instead of removing the edit.
      return {bw_patch(d > 0, {})};
    case Concept::Sepia:
      // Sepia is the black and white conversion with a fixed tint, so strength words do not alter
      // it.
      return {bw_patch(true, {{"toneHue", 38}, {"toneAmount", 35}})};
    case Concept::Cinematic:
      // Shadows and highlights get opposing hues. Strong wording gives saturations of 29 and 23
      // and adds 18 to contrast. Only the contrast follows the clause's area; the grade and the
      // vignette cover the picture.
      return {make_patch("grade",
                         {{"shadowHue", 205},
                          {"shadowSat", std::round(16 * k)},
                          {"highHue", 40},
                          {"highSat", std::round(13 * k)}},
                         {}),
              one("light", "contrast", c.cur("light", "contrast") + 10 * k, area),
              one("vignette", "amount", -12)};
    case Concept::Matte:
      // Reducing sets the amount to 0 instead of stepping it down.
      return {one("matte", "amount", d > 0 ? c.capped(40) : 0)};
    case Concept::Golden:
      return {one("golden", "amount", c.capped(40))};
    case Concept::Dramatic:
      return {one("dramatic", "amount", c.capped(38))};
    case Concept::HighKey:
      return {one("highkey", "amount", c.capped(40))};
    case Concept::Teeth:
      return {one("face", "teeth", c.capped(35))};
    case Concept::DarkCircles:
      return {one("face", "darkCircles", c.capped(45))};
    case Concept::Eyes:
      // Asking for bigger eyes changes only their size; any other mention brightens the iris and
      // the whites.
      if (eyes_bigger(c)) return {one("face", "eyeSize", std::round(18 * k))};
      return {make_patch("face", {{"iris", c.capped(28)}, {"eyeWhiten", c.capped(22)}}, {})};
    case Concept::Blemish:
      return {one("skin", "blemish", c.capped(50))};
    case Concept::Smooth:
      return {one("skin", "smooth", c.capped(28))};
    case Concept::Bokeh:
      if (d < 0) return {one("bokeh", "amount", 0)};
      // The bokeh tool needs a hint that the background is meant, or its own name. A bare "blur"
      // softens the whole picture with the blur tool below.
      if (area == Area::Background || c.word("bokeh") || c.word("background") ||
          contains(text, "虚化"))
        return {one("bokeh", "amount", c.capped(40))};
      return {one("blur", "amount", std::round(20 * k))};
    case Concept::Dehaze: {
      // Words such as "hazy" name the problem, so both "hazy" and "less haze" raise the amount.
      // Only an explicit request for more haze lowers it.
      double s = contains(text, "more haz") || contains(text, "add haz") ? -1 : 1;
      return {one("dehaze", "amount", c.step(c.cur("dehaze", "amount"), s, 22), area)};
    }
    case Concept::Noise: {
      // Asking to add noise means grain, not noise reduction. The word "less" overrules this.
      if ((c.word("add") || contains(text, "more nois")) && !c.word("less"))
        return {one("grain", "amount", std::round(25 * k))};
      // The step goes up whatever the clause's direction, because "less noise" and "denoise" ask
      // for the same thing.
      double luma = c.step(c.cur("denoise", "luma"), 1, 28);
      // A typed number applies to luma alone, leaving chroma as it was.
      if (intent.has_number) return {one("denoise", "luma", luma, area)};
      double chroma = c.cur("denoise", "chroma") + 32 * k;
      return {make_patch("denoise", {{"luma", luma}, {"chroma", chroma}}, area)};
    }
    case Concept::FilmGrain:
      return {one("grain", "amount", c.step(c.cur_plain("grain", "amount"), d, 25))};
    case Concept::Sharp: {
      // "blurry" complains about softness, so it always sharpens, even in "less blurry", where the
      // direction is negative.
      double s = c.word("blurry") ? 1 : d;
      return {one("sharpen", "amount", c.step(c.cur("sharpen", "amount"), s, 30), area)};
    }
    case Concept::Clarity: {
      // Both names belong to the structure tool; the wording picks which parameter moves.
      std::string_view name = c.word("texture") || contains(text, "质感") || contains(text, "纹理")
                                  ? "texture"
                                  : "clarity";
      return {one("structure", name, c.step(c.cur("structure", name), d, 20), area)};
    }
    case Concept::Glow:
      return {one("glow", "amount", d > 0 ? c.capped(30) : 0)};
    case Concept::Vignette: {
      // Every reducing clause takes vignetting away ("reduce", "不要" as well as "no").
      bool away =
          d < 0 || c.word("remove") || c.word("no") || c.word("less") || contains(text, "去");
      double s = away ? -1 : 1;
      // The amount goes below zero as the corners darken, so the sign is flipped: adding a
      // vignette steps down by 25 and taking it away steps up.
      return {one("vignette", "amount", c.step(c.cur_plain("vignette", "amount"), -s, 25))};
    }
    case Concept::Warm:
    case Concept::Cool: {
      // Cool is warm with the sign reversed, so "less cool" raises the temperature just as
      // "warmer" does.
      double x = row.id == Concept::Warm ? d : -d;
      if (!c.tone_set())
        return {one("balance", "temp", c.step(c.cur("balance", "temp"), x, 16), area)};
      // White balance cannot touch one tone alone, so a named tone is tinted with the grade tool:
      // hue 38 for warming, 218 for cooling.
      return {grade_tone(c, x > 0 ? 38 : 218, std::round(14 * k))};
    }
    case Concept::Temperature:
      return {one("balance", "temp", c.step(c.cur("balance", "temp"), d, 16), area)};
    case Concept::Colour:
      return colour_patches(c, row.colour, row.hue);
    case Concept::Saturation: {
      // Only wording that speaks of saturation itself moves that parameter. "vivid" or "colorful"
      // moves vibrance, with a larger step of 22 against 15.
      bool sat = contains(text, "saturat") || contains(text, "饱和");
      std::string_view name = sat ? "saturation" : "vibrance";
      // This character asks for paler colour, so it lowers the value whatever direction was found.
      double s = contains(text, "淡") ? -1 : d;
      return {one("color", name, c.step(c.cur("color", name), s, sat ? 15 : 22), area)};
    }
    case Concept::Muted:
      // The words of this row already mean less colour, so the sign is fixed and the clause's
      // direction is ignored.
      return {one("color", "saturation", c.step(c.cur("color", "saturation"), -1, 18), area)};
    case Concept::Contrast:
      return {one("light", "contrast", c.step(c.cur("light", "contrast"), d, 18), area)};
    case Concept::Flat:
      // "flat" is read as a complaint, so contrast rises and blacks fall. At normal strength, 0
      // and 0 become 16 and -12.
      return {make_patch("light",
                         {{"contrast", c.cur("light", "contrast") + 16 * k},
                          {"blacks", c.cur("light", "blacks") - 12 * k}},
                         area)};
    case Concept::Whites:
      return {one("light", "whites", c.step(c.cur("light", "whites"), d, 20), area)};
    case Concept::Blacks:
      return {one("light", "blacks", c.step(c.cur("light", "blacks"), d, 20), area)};
    case Concept::Overexposed:
      // For the whole picture, exposure drops a little and highlights drop further: 0.5 and 0
      // become 0.15 and -30. With an area or a tone, one control is lowered instead.
      if (!area && !c.tone_set()) {
        return {make_patch("light",
                           {{"exposure", c.cur_plain("light", "exposure") - 0.35 * k},
                            {"highlights", c.cur_plain("light", "highlights") - 30 * k}},
                           {})};
      }
      return {brightness(c, -1)};
    case Concept::Underexposed:
      return {brightness(c, 1)};
    case Concept::Brighter:
      return {brightness(c, d)};
    case Concept::Darker:
      // The sign is flipped, so "less dark" brightens.
      return {brightness(c, -d)};
    case Concept::Softer:
      // Lowers contrast while opening the shadows; strong wording changes them by -25.2 and +21.6.
      return {make_patch("light",
                         {{"contrast", c.cur("light", "contrast") - 14 * k},
                          {"shadows", c.cur("light", "shadows") + 12 * k}},
                         area)};
  }
  // Reached only by an id without a case. parse_command then skips the row and does not count it
  // as understood.
  return {};
}

// Names words outside the row's own list that shaped the result. The parser removes them, so they
// are not reported as not understood.
std::vector<std::string_view> intent_words(const ConceptRow& row, const Intent& intent) {
  const Ctx c{intent};
  if (row.id == Concept::Eyes && eyes_bigger(c)) return {"bigger", "larger", "大"};
  if (row.id == Concept::Saturation && contains(intent.text, "淡")) return {"淡"};
  return {};
}

}  // namespace quenlory::command
