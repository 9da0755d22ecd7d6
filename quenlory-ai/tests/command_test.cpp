// Typed requests in English and Chinese against a few starting recipes: the
// change lines, summary and not-understood pieces, or the message shown.
#include <gtest/gtest.h>

#include <limits>

#include "ai/command.h"

namespace quenlory::command {
namespace {

// Starting points for the table. The two warm ones hold the same temperature, once as a floating
// and once as an integer JSON number, since both must be read as the same value.
enum class Start { Empty, WarmAtTop, WarmAtTopInteger, BwOn, HalfExposure, SkyExposure };

// Builds a fresh recipe on each call, so no row sees the changes of another.
Recipe start_recipe(Start start) {
  Recipe r;
  switch (start) {
    case Start::Empty:
      break;
    case Start::WarmAtTop:
      // 100 is the top of the range: another step of warmth is cut back to 100 and leaves nothing
      // to change.
      r.edits.push_back(Edit::make("balance", ParamMap{{"temp", 100.0}}));
      break;
    case Start::WarmAtTopInteger:
      r.edits.push_back(Edit::make("balance", {}));
      // Set separately to store an integer, where the ParamMap above holds a double.
      r.edits[0].params.set("temp", JsonValue(100));
      break;
    case Start::BwOn:
      r.edits.push_back(Edit::make("bw", {}));
      break;
    case Start::HalfExposure:
      r.edits.push_back(Edit::make("light", ParamMap{{"exposure", 0.5}}));
      break;
    case Start::SkyExposure: {
      Edit e = Edit::make("light", ParamMap{{"exposure", 0.5}});
      // The parser has to recognise this mask as the sky's, so that "brighten the sky" goes from
      // 0.50 to 0.90 instead of starting at 0.
      e.mask = mask_for(Area::Sky);
      r.edits.push_back(std::move(e));
      break;
    }
  }
  return r;
}

// One request and its expected outcome. When a message is set, it alone is compared, so such rows
// leave the other expectations empty.
struct Case {
  // A number after "to" is the target, otherwise it is a step: from exposure 0.50, "to 1" gives 1,
  // "+1" gives 1.50 and "brighten -0.5" gives 0. Targets are limited, so 9 becomes 5. For the
  // vignette a bare 30 means darker corners and gives -30, while "to 10" is taken literally.
  const char* text;
  Start start;
  // Whole numbers are printed without decimals and others with two, as in 16 and 28.80. A change
  // limited to an area has the area's name in front.
  std::vector<std::string> lines;
  // The summary joins at most four lines and then counts the remainder: the five changes of a
  // bluer sky end in "+1", the six of the cinematic look in "+2".
  const char* summary;  // null: not checked
  // A filler word is passed over beside an understood one, so "warmer please xyz" reports just
  // xyz. In a clause of its own, as in "warmer, please", it is reported.
  std::vector<std::string> not_understood;
  const char* message;  // set when the request fails
};

// Starts with the closing quote of the repeated request; the test appends it to rows that hold
// just the opening quote and the text.
constexpr const char* kNotUnderstoodTail =
    "\" is not something this can do. Try \"warmer\", \"make the sky bluer\", \"less noise\" or "
    "\"black and white\".";
const std::string kEmpty =
    "Type what you want to change, for example \"warmer\" or \"brighten the face\".";
// Expected when a request is understood but would change no value, such as black and white on a
// recipe that has it. Chinese requests expect the Chinese wording instead.
const std::string kAlreadySet = "The photo is already set like that.";

// The strength words scale a base step. Warmth has the step 16: "slightly" halves it to 8, "much"
// makes it 16 x 1.8 = 28.80 and 一点 makes it 16 x 0.75 = 12. When "slightly" and "much" meet, the
// result is 8 again. "too warm" turns the direction round to -16, and two clauses add up to 32.
const std::vector<Case>& cases() {
  using S = Start;
  // Built on the first call, when the strings above already exist. The rows keep pointers into
  // those strings, which must therefore stay unchanged and live as long as the table.
  static const std::vector<Case> table = {
      // Strength and direction.
      {"warmer", S::Empty, {"Temperature 0 → 16"}, "Temperature 0 → 16.", {}, nullptr},
      {"Slightly warmer", S::Empty, {"Temperature 0 → 8"}, nullptr, {}, nullptr},
      {"much warmer", S::Empty, {"Temperature 0 → 28.80"}, nullptr, {}, nullptr},
      {"slightly much warmer", S::Empty, {"Temperature 0 → 8"}, nullptr, {}, nullptr},
      {"暖一点", S::Empty, {"Temperature 0 → 12"}, "Temperature 0 → 12.", {}, nullptr},
      {"too warm", S::Empty, {"Temperature 0 → -16"}, nullptr, {}, nullptr},
      {"too dark", S::Empty, {"Exposure 0 → 0.40"}, nullptr, {}, nullptr},
      {"warmer, warmer", S::Empty, {"Temperature 0 → 32"}, nullptr, {}, nullptr},
      // Numbers.
      {"set exposure to 1", S::Empty, {"Exposure 0 → 1"}, nullptr, {}, nullptr},
      {"exposure to 1", S::HalfExposure, {"Exposure 0.50 → 1"}, nullptr, {}, nullptr},
      {"exposure +1", S::HalfExposure, {"Exposure 0.50 → 1.50"}, nullptr, {}, nullptr},
      {"brighten 1 stop", S::Empty, {"Exposure 0 → 1"}, nullptr, {}, nullptr},
      {"brighten -0.5", S::HalfExposure, {"Exposure 0.50 → 0"}, nullptr, {}, nullptr},
      {"exposure to 9", S::Empty, {"Exposure 0 → 5"}, nullptr, {}, nullptr},
      {"提亮20%", S::Empty, {"Exposure 0 → 0.40"}, nullptr, {}, nullptr},
      {"vignette 30", S::Empty, {"Vignette amount 0 → -30"}, nullptr, {}, nullptr},
      {"vignette to 10", S::Empty, {"Vignette amount 0 → 10"}, nullptr, {}, nullptr},
      {"vignette to -10", S::Empty, {"Vignette amount 0 → -10"}, nullptr, {}, nullptr},
      {"no vignette", S::Empty, {"Vignette amount 0 → 25"}, nullptr, {}, nullptr},
      {"reduce the vignette", S::Empty, {"Vignette amount 0 → 25"}, nullptr, {}, nullptr},
      {"不要暗角", S::Empty, {"Vignette amount 0 → 25"}, nullptr, {}, nullptr},
      {"darker corners", S::Empty, {"Vignette amount 0 → -25"}, nullptr, {}, nullptr},
      // Clauses.
      {"brighten by 0.5 and warmer",
       S::Empty,
       {"Exposure 0 → 0.50", "Temperature 0 → 16"},
       "Exposure 0 → 0.50, Temperature 0 → 16.",
       {},
       nullptr},
      {"brighten. warmer",
       S::Empty,
       {"Exposure 0 → 0.40", "Temperature 0 → 16"},
       nullptr,
       {},
       nullptr},
      {"warmer, please",
       S::Empty,
       {"Temperature 0 → 16"},
       "Temperature 0 → 16. Not understood: please.",
       {"please"},
       nullptr},
      {"warmer please xyz",
       S::Empty,
       {"Temperature 0 → 16"},
       "Temperature 0 → 16. Not understood: xyz.",
       {"xyz"},
       nullptr},
      // The examples the messages give.
      {"brighten the face", S::Empty, {"Skin: Exposure 0 → 0.40"}, nullptr, {}, nullptr},
      {"降噪", S::Empty, {"Noise luminance 0 → 28", "Noise color 0 → 32"}, nullptr, {}, nullptr},
      {"黑白", S::Empty, {"Black and white on"}, nullptr, {}, nullptr},
      // Black and white.
      {"make it black and white",
       S::Empty,
       {"Black and white on"},
       "Black and white on.",
       {},
       nullptr},
      {"B&W", S::Empty, {"Black and white on"}, nullptr, {}, nullptr},
      {"black and white", S::BwOn, {}, nullptr, {}, kAlreadySet.c_str()},
      {"黑白", S::BwOn, {}, nullptr, {}, "照片已经是这样了。"},
      // Areas and tones.
      {"make the sky bluer",
       S::Empty,
       {"Sky: Blue saturation 0 → 26", "Sky: Blue luminance 0 → -14", "Sky: Aqua hue 0 → 25",
        "Sky: Aqua saturation 0 → 14", "Sky: Temperature 0 → -22"},
       "Sky: Blue saturation 0 → 26, Sky: Blue luminance 0 → -14, Sky: Aqua hue 0 → 25, Sky: "
       "Aqua saturation 0 → 14 +1.",
       {},
       nullptr},
      {"天空更蓝",
       S::Empty,
       {"Sky: Blue saturation 0 → 26", "Sky: Blue luminance 0 → -14", "Sky: Aqua hue 0 → 25",
        "Sky: Aqua saturation 0 → 14", "Sky: Temperature 0 → -22"},
       nullptr,
       {},
       nullptr},
      {"brighten the sky", S::SkyExposure, {"Sky: Exposure 0.50 → 0.90"}, nullptr, {}, nullptr},
      {"brighten the sky water",
       S::Empty,
       {"Sky: Exposure 0 → 0.40"},
       "Sky: Exposure 0 → 0.40. Not understood: water.",
       {"water"},
       nullptr},
      {"brighten the skin tones",
       S::Empty,
       {"Skin: Exposure 0 → 0.40"},
       nullptr,
       {"tones"},
       nullptr},
      {"orange sky",
       S::Empty,
       {"Sky: Color grading global hue 0 → 30", "Sky: Color grading global saturation 0 → 14"},
       nullptr,
       {},
       nullptr},
      {"greener trees", S::Empty, {"Foliage 0 → 26"}, nullptr, {}, nullptr},
      {"less red", S::Empty, {"Red saturation 0 → -26"}, nullptr, {}, nullptr},
      {"warmer shadows",
       S::Empty,
       {"Color grading shadow hue 0 → 38", "Color grading shadow saturation 0 → 14"},
       nullptr,
       {},
       nullptr},
      {"cooler highlights",
       S::Empty,
       {"Color grading high hue 0 → 218", "Color grading high saturation 0 → 14"},
       nullptr,
       {},
       nullptr},
      {"shadows", S::Empty, {"Shadows 0 → 25"}, nullptr, {}, nullptr},
      {"darker shadows", S::Empty, {"Shadows 0 → -25"}, nullptr, {}, nullptr},
      {"overexposed", S::Empty, {"Exposure 0 → -0.35", "Highlights 0 → -30"}, nullptr, {}, nullptr},
      {"the sky is overexposed", S::Empty, {"Sky: Exposure 0 → -0.40"}, nullptr, {}, nullptr},
      // Concepts that read the clause's words.
      {"less noise",
       S::Empty,
       {"Noise luminance 0 → 28", "Noise color 0 → 32"},
       nullptr,
       {},
       nullptr},
      {"reduce noise",
       S::Empty,
       {"Noise luminance 0 → 28", "Noise color 0 → 32"},
       nullptr,
       {},
       nullptr},
      {"add noise", S::Empty, {"Film grain amount 0 → 25"}, nullptr, {}, nullptr},
      {"blur", S::Empty, {"Blur amount 0 → 20"}, nullptr, {}, nullptr},
      {"blur the background", S::Empty, {"Background blur amount 0 → 40"}, nullptr, {}, nullptr},
      {"less blur", S::Empty, {}, nullptr, {}, kAlreadySet.c_str()},
      {"bigger eyes", S::Empty, {"Face eye size 0 → 18"}, "Face eye size 0 → 18.", {}, nullptr},
      {"眼睛大一点", S::Empty, {"Face eye size 0 → 14"}, nullptr, {}, nullptr},
      {"brighter eyes",
       S::Empty,
       {"Face brighten iris 0 → 28", "Face whiten eyes 0 → 22", "Exposure 0 → 0.40"},
       nullptr,
       {},
       nullptr},
      {"dehaze", S::Empty, {"Dehaze 0 → 22"}, nullptr, {}, nullptr},
      {"色彩淡一点", S::Empty, {"Vibrance 0 → -16.50"}, nullptr, {}, nullptr},
      {"略微提亮", S::Empty, {"Exposure 0 → 0.30"}, nullptr, {}, nullptr},
      {"cinematic",
       S::Empty,
       {"Color grading shadow hue 0 → 205", "Color grading shadow saturation 0 → 16",
        "Color grading high hue 0 → 40", "Color grading high saturation 0 → 13", "Contrast 0 → 10",
        "Vignette amount 0 → -12"},
       "Color grading shadow hue 0 → 205, Color grading shadow saturation 0 → 16, Color grading "
       "high hue 0 → 40, Color grading high saturation 0 → 13 +2.",
       {},
       nullptr},
      // Starting over.
      {"reset", S::Empty, {"All edits removed"}, "All edits removed.", {}, nullptr},
      {"reset then warmer",
       S::HalfExposure,
       {"All edits removed", "Temperature 0 → 16"},
       nullptr,
       {},
       nullptr},
      {"reset warmer", S::Empty, {"All edits removed"}, nullptr, {}, nullptr},
      {"还原", S::HalfExposure, {"All edits removed"}, nullptr, {}, nullptr},
      // Nothing to do.
      {"", S::Empty, {}, nullptr, {}, kEmpty.c_str()},
      {" \t\u3000 ", S::Empty, {}, nullptr, {}, kEmpty.c_str()},
      {"warmer", S::WarmAtTop, {}, nullptr, {}, kAlreadySet.c_str()},
      {"warmer", S::WarmAtTopInteger, {}, nullptr, {}, kAlreadySet.c_str()},
      {"暖一点", S::WarmAtTop, {}, nullptr, {}, "照片已经是这样了。"},
      {"please", S::Empty, {}, nullptr, {}, "\"please" /* + tail */},
      {"  Xyz ", S::Empty, {}, nullptr, {}, "\"Xyz" /* + tail */},
      {"你好",
       S::Empty,
       {},
       nullptr,
       {},
       "没有听懂“你好”。可以说“暖一点”“天空更蓝”“降噪”或“黑白”。"},
  };
  return table;
}

TEST(ParseCommand, Table) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.text);
    const Recipe recipe = start_recipe(c.start);
    // Parsing must only read the recipe; writing the patches is the separate step of
    // apply_understood.
    const Recipe untouched = recipe;
    auto result = parse_command(c.text, recipe);
    EXPECT_EQ(recipe, untouched);
    if (c.message) {
      ASSERT_FALSE(result.ok());
      std::string expected = c.message;
      // Just the rows with an ASCII quote in front are incomplete. The text in them is trimmed but
      // keeps its case, as "  Xyz " shows.
      if (expected.starts_with("\"")) expected += kNotUnderstoodTail;
      EXPECT_EQ(result.error(), expected);
      // A failed result has no lines or summary to compare.
      continue;
    }
    // An ASSERT leaves the whole test, so the first row that fails here also ends the table.
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->lines, c.lines);
    if (c.summary) {
      EXPECT_EQ(result->summary, c.summary);
    }
    // Compared even where the summary is not, so an unexpected leftover piece fails the row.
    EXPECT_EQ(result->not_understood, c.not_understood);
  }
}

TEST(ParseCommand, PatchesOfAClause) {
  auto sky = parse_command("make the sky bluer", Recipe{});
  ASSERT_TRUE(sky.ok());
  // The five changes of this request become one patch per tool: four colour values for hsl and the
  // temperature for balance. Each patch carries the area itself, because each is applied to an
  // edit of its own.
  ASSERT_EQ(sky->patches.size(), 2u);
  EXPECT_EQ(sky->patches[0].tool, "hsl");
  EXPECT_EQ(sky->patches[0].area, Area::Sky);
  EXPECT_EQ(sky->patches[1].tool, "balance");
  EXPECT_EQ(sky->patches[1].area, Area::Sky);

  auto bw = parse_command("b&w", Recipe{});
  ASSERT_TRUE(bw.ok());
  ASSERT_EQ(bw->patches.size(), 1u);
  // Switching on black and white is sent as a true boolean under "enabled", not as a number.
  EXPECT_EQ(bw->patches[0].params.front(), std::make_pair(std::string("enabled"), JsonValue(true)));

  auto reset = parse_command("reset then warmer", Recipe{});
  ASSERT_TRUE(reset.ok());
  EXPECT_TRUE(reset->reset);
  // The reset is a flag beside the patches, so the list holds just the warmth.
  ASSERT_EQ(reset->patches.size(), 1u);
  EXPECT_EQ(reset->patches[0].tool, "balance");
}

// Values are rounded when the patch is made, so 0.1 + 0.2 is stored as 0.3 without its binary
// tail. Names are not checked at this point, which is why the made-up ones stay, in the order
// given.
TEST(MakePatch, RoundsToTwoDecimals) {
  Patch p = make_patch("light",
                       {{"a", 0.1 + 0.2},
                        {"b", 12.345},
                        {"c", 1.0000000001},
                        {"d", std::numeric_limits<double>::infinity()}},
                       std::nullopt);
  ASSERT_EQ(p.params.size(), 4u);
  EXPECT_EQ(p.params[0].second, JsonValue(0.3));
  EXPECT_EQ(p.params[1].second, JsonValue(12.35));
  EXPECT_EQ(p.params[2].second, JsonValue(1.0));
  // JSON has no infinity, so the value becomes null while its entry is kept.
  EXPECT_TRUE(p.params[3].second.is_null());
}

TEST(Words, WholeWordsForAsciiPhrases) {
  // Punctuation turns into space, runs of space shrink to one and the text gets a space at both
  // ends, while case is kept. With those outer spaces the first and last words are delimited like
  // the others.
  EXPECT_EQ(normalise("Make it: WARMER!! (a bit)"), " Make it WARMER a bit ");
  EXPECT_EQ(normalise("天空，更蓝"), " 天空 更蓝 ");
  EXPECT_TRUE(has(" skin tones ", "skin"));
  // An ASCII phrase has to match a whole word, so "blur" is not found in "blurry". Chinese is
  // written without spaces, so the next check finds its phrase inside a longer run.
  EXPECT_FALSE(has(" blurry ", "blur"));
  EXPECT_TRUE(has(" 天空更蓝 ", "蓝"));
  std::string w = " skin tones skin ";
  // Removes both occurrences in place and leaves single spaces round the remaining word, so later
  // searches still work on the string.
  take(w, "skin");
  EXPECT_EQ(w, " tones ");
}

}  // namespace
}  // namespace quenlory::command
