// The coach plan and the command box: the colour cast of grey-looking
// surfaces, merging plans, applying and skipping steps, and commands stored
// as one step under a label cut at a character, over a real catalog.
#include "contract/utf8.h"
#include "develop_fixture.h"
#include "png_picture.h"
#include "ui/app/coach_steps.h"
#include "ui/headless/headless.h"
#include "ui/kit/theme.h"
#include "ui/screens/develop/coach_command.h"

namespace quenlory {
namespace {

using coach::CoachSuggestion;

// Lays the colours out one after another, with `each` opaque pixels of one before the next. Called
// with 64 * 5, it gives five full rows of a picture 64 wide.
std::vector<uint8_t> row_of(std::initializer_list<std::array<uint8_t, 3>> colours, size_t each) {
  std::vector<uint8_t> px;
  for (const auto& c : colours)
    for (size_t i = 0; i < each; ++i) px.insert(px.end(), {c[0], c[1], c[2], 255});
  return px;
}

TEST(CoachSteps, CastOfGreySurfaces) {
  // A bluish grey is sky in the top 55 % of the rows and a surface below it.
  const std::array<uint8_t, 3> bluish{150, 160, 175}, red{200, 30, 30};
  // Five bluish rows over five red ones make a 64 x 10 picture. The sky band is 5.5 rows high, so
  // the bluish part lies wholly inside it, and red is no grey candidate.
  std::vector<uint8_t> sky_top = row_of({bluish}, 64 * 5);
  const std::vector<uint8_t> below = row_of({red}, 64 * 5);
  sky_top.insert(sky_top.end(), below.begin(), below.end());
  EXPECT_FALSE(coach_steps::cast_of(sky_top, 64, 10));
  EXPECT_TRUE(coach_steps::grey_candidates(sky_top, 64, 10).empty());
  const auto low = coach_steps::cast_of(row_of({bluish}, 64), 64, 1);  // one row: no sky band
  ASSERT_TRUE(low);
  EXPECT_DOUBLE_EQ(low->first, 7.84);
  EXPECT_EQ(low->second, 1.0);

  EXPECT_FALSE(coach_steps::cast_of(row_of({{0, 0, 0}}, 64), 64, 1));  // black: out of range
  // The two functions filter differently: black passes as a candidate, here 2 pixels of 4 bytes,
  // while the cast refuses it although 64 pixels are enough to measure.
  EXPECT_EQ(coach_steps::grey_candidates(row_of({{0, 0, 0}}, 2), 2, 1).size(), 8u);
  EXPECT_FALSE(coach_steps::cast_of(row_of({bluish}, 15), 15, 1));  // 15 pixels are too few
  // The size asks for 64 * 2 * 4 = 512 bytes and gets 256, so this must be refused before any
  // pixel of the second row is read.
  EXPECT_FALSE(coach_steps::cast_of(row_of({bluish}, 64), 64, 2));  // bytes short of the size
  EXPECT_FALSE(coach_steps::cast_of({}, 0, 0));
}

TEST(CoachSteps, CastStepNeedsALengthOfEight) {
  // (5.02, 5): about 7.07 long, no step; (6.27, 6): a blue step.
  EXPECT_FALSE(coach_steps::cast_step(row_of({{100, 94, 116}}, 64), 64, 1, 0, 0));
  // The last two arguments are the current temperature and tint. The correction is added to them:
  // 10 + 6.27 is 16.27 and -2 + 6 is 4. Its length is about 8.68, just over the limit of eight.
  auto s = coach_steps::cast_step(row_of({{100, 93, 120}}, 64), 64, 1, 10, -2);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->title, "Remove the blue tint");
  EXPECT_EQ(s->reason,
            "Surfaces that could be gray lean blue; neutral whites let the other colors separate.");
  EXPECT_EQ(s->tool, "balance");
  EXPECT_DOUBLE_EQ(s->params.find("temp")->as_f64().value(), 16.27);
  EXPECT_EQ(s->params.find("tint")->as_f64().value(), 4.0);
  // Red and blue are equal here, so the cast lies along the tint, and the tint alone must reach
  // the needed length and name the colour.
  auto green = coach_steps::cast_step(row_of({{110, 140, 110}}, 64), 64, 1, 0, 0);
  ASSERT_TRUE(green);
  EXPECT_EQ(green->title, "Remove the green tint");
}

// Steps are told apart by their title in these tests. The exposure is only a filler, which a test
// for another tool has to clear.
CoachSuggestion step(const std::string& title, const char* tool = "light") {
  CoachSuggestion s;
  s.title = title;
  s.tool = tool;
  s.params.set("exposure", 0.25);
  return s;
}

TEST(CoachSteps, MergingPlansAndSteps) {
  const std::map<std::string, std::string> marks = {{"A", coach_steps::kApplied},
                                                    {"C", coach_steps::kSkipped}};
  // Marked steps of the old plan stay, so A and C are kept while the unmarked B drops out. The new
  // C matches a kept title and is not added twice, and D comes last.
  const auto merged =
      coach_steps::merge_plan({step("A"), step("B"), step("C")}, marks, {step("C"), step("D")});
  std::vector<std::string> titles;
  for (const auto& s : merged) titles.push_back(s.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"A", "C", "D"}));
  EXPECT_TRUE(coach_steps::kept_steps({step("A")}, {}).empty());

  // Only a masked balance edit: the step adds an unmasked one with the tool's defaults.
  std::vector<Edit> edits = {Edit::make("balance", {})};
  edits[0].mask = Mask{};
  const Edit masked = edits[0];
  CoachSuggestion cast = step("Remove the blue tint", "balance");
  // Removes the exposure that step() put in, since it does not belong to the balance tool.
  cast.params = {};
  cast.params.set("temp", 12.5);
  coach_steps::merge_suggestion(edits, cast);
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[0], masked);
  EXPECT_EQ(edits[1].params.find("temp")->as_f64(), 12.5);
  // A disabled unmasked edit is reused and switched on again instead of a third being added. The
  // new temperature replaces the old one: 20, not 12.5 + 20.
  edits[1].enabled = false;
  cast.params.set("temp", 20.0);
  coach_steps::merge_suggestion(edits, cast);
  EXPECT_EQ(edits.size(), 2u);
  EXPECT_TRUE(edits[1].enabled);
  EXPECT_EQ(edits[1].params.find("temp")->as_f64(), 20.0);
}

TEST(CoachCommand, LabelsAreCutAtCharacters) {
  const std::string sixty(60, 'a');
  const std::string label = coach_command_ui::command_label("  " + sixty + " ");
  // The prefix takes 9 of the 48 characters, which leaves room for 39 of the sixty letters.
  EXPECT_EQ(label.size(), 48u);
  // Searching backwards from position 0 can only match at the very start, so this is a test for
  // the prefix.
  EXPECT_EQ(label.rfind("Command: ", 0), 0u);
  // 17 bytes before the Chinese characters, three bytes each: byte 48 falls inside one.
  std::string text =
      "\xE6\x8F\x90\xE4\xBA\xAE"
      "5%";                                             // 提亮5%
  for (int i = 0; i < 60; ++i) text += "\xE6\x9A\x96";  // 暖
  // A cut at 48 bytes would leave 31 bytes after the first 17, ten whole characters and one stray
  // byte, which the UTF-8 check would catch. Counting characters gives 122 bytes.
  const std::string chinese = coach_command_ui::command_label(text);
  EXPECT_TRUE(is_valid_utf8(chinese));
  EXPECT_EQ(chinese.size(), 17u + 3 * 35);  // 9 + 4 + 35 characters
}

class CoachOnCatalog : public test_ui::DevelopOnCatalog {};

TEST_F(CoachOnCatalog, ApplySkipAndLookAgain) {
  open("blue.jpg", "-size 96x64 xc:'#8890a8'");
  coach_steps::refresh_when_due(*app);
  EXPECT_FALSE(app->coach_pending);
  ASSERT_GE(app->coach_suggestions.size(), 1u);
  // A copy and not a reference, because applying and refreshing may replace the list of
  // suggestions while this step is still needed.
  const CoachSuggestion first = app->coach_suggestions.front();
  EXPECT_EQ(first.title, "Remove the blue tint");
  const int start = rows();
  coach_steps::apply_step(*app, first);
  EXPECT_EQ(rows(), start + 1);
  EXPECT_EQ(last_label(), first.title);
  EXPECT_EQ(app->coach_memory.at(first.title), coach_steps::kApplied);
  EXPECT_TRUE(app->coach_pending);
  // Applying leaves the plan pending. A refresh at this point would measure the picture from
  // before the step, so it must do nothing until render_gpu_with has run.
  coach_steps::refresh_when_due(*app);  // waits for the new render
  EXPECT_TRUE(app->coach_pending);
  app->render_gpu_with();
  coach_steps::refresh_when_due(*app);
  EXPECT_FALSE(app->coach_pending);
  ASSERT_FALSE(app->coach_suggestions.empty());
  EXPECT_EQ(app->coach_suggestions.front().title, first.title);  // kept, with its mark

  const std::string recipe = stored();
  // A second suggestion is not guaranteed for this picture. The checks after the block hold in
  // either case, since skipping only leaves a mark and writes neither history nor recipe.
  if (app->coach_suggestions.size() > 1) {
    coach_steps::skip_step(*app, app->coach_suggestions[1].title);
    EXPECT_EQ(app->coach_memory.size(), 2u);
  }
  EXPECT_EQ(rows(), start + 1);
  EXPECT_EQ(stored(), recipe);
  // Forgets the applied and skipped marks but does not undo the applied step, so the history count
  // stays where it was.
  coach_steps::look_again(*app);
  EXPECT_TRUE(app->coach_memory.empty());
  EXPECT_EQ(rows(), start + 1);
}

TEST_F(CoachOnCatalog, CommandsApplyOnceAndBadOnesChangeNothing) {
  open("grey.jpg", "-size 64x48 xc:gray");
  const int start = rows();
  const std::string recipe = stored();

  app->develop.command_text = "\xE4\xBD\xA0\xE5\xA5\xBD";  // 你好: not understood
  EXPECT_FALSE(coach_command_ui::submit(*app));
  // A refused command stays in the box so that it can be corrected; submitting with success or
  // cancelling empties it.
  EXPECT_EQ(app->develop.command_text, "\xE4\xBD\xA0\xE5\xA5\xBD");
  app->develop.command_text = "   ";
  EXPECT_FALSE(coach_command_ui::submit(*app));
  app->develop.command_text = "Warmer, +0.3 exposure";
  coach_command_ui::cancel(*app);
  EXPECT_TRUE(app->develop.command_text.empty());
  EXPECT_EQ(rows(), start);
  EXPECT_EQ(stored(), recipe);

  app->develop.command_text = "Warmer, +0.3 exposure";
  EXPECT_TRUE(coach_command_ui::submit(*app));
  EXPECT_TRUE(app->develop.command_text.empty());
  EXPECT_EQ(rows(), start + 1);
  EXPECT_EQ(last_label(), "Command: Warmer, +0.3 exposure");
  bool warmer = false, brighter = false;
  for (const Edit& e : app->recipe.edits) {
    if (const JsonValue* t = e.params.find("temp")) warmer = t->as_f64().value_or(0) > 0;
    // The exact comparison is meant: 0.3 read from the text must arrive as the same double,
    // without arithmetic on the way.
    if (const JsonValue* x = e.params.find("exposure")) brighter = x->as_f64() == 0.3;
  }
  EXPECT_TRUE(warmer);
  EXPECT_TRUE(brighter);

  // A long Chinese command: the stored label is valid UTF-8 and 48 characters.
  std::string text =
      "\xE6\x8F\x90\xE4\xBA\xAE"
      "5%";  // 提亮5%
  // Twelve repeats of four characters, with the first four and the prefix of nine, make 61
  // characters, so the stored label has to be cut.
  for (int i = 0; i < 12; ++i)
    text += "\xEF\xBC\x8C\xE6\x9A\x96\xE4\xB8\x80\xE7\x82\xB9";  // ，暖一点
  app->develop.command_text = text;
  ASSERT_TRUE(coach_command_ui::submit(*app)) << text;
  // Reads the label as hex so that the exact stored bytes come back as plain ASCII, and a broken
  // character could not be altered or hidden on the way.
  const std::string label =
      sql("SELECT hex(label) FROM history WHERE photo=" + id + " ORDER BY id DESC LIMIT 1");
  std::string bytes;
  // Takes two hex digits per byte. The bound i + 1 < size also passes over a single trailing
  // character such as a line break.
  for (size_t i = 0; i + 1 < label.size(); i += 2)
    bytes += char(std::stoi(label.substr(i, 2), nullptr, 16));
  EXPECT_TRUE(is_valid_utf8(bytes));
  size_t chars = 0;
  for (size_t i = 0; i < bytes.size();) {
    char32_t c;
    // utf8_decode returns how many bytes it used, so the loop moves by whole characters and counts
    // them, not bytes.
    i += utf8_decode(bytes, i, c);
    ++chars;
  }
  EXPECT_EQ(chars, 48u);
  EXPECT_EQ(bytes.rfind("Command: ", 0), 0u);
}

}  // namespace
}  // namespace quenlory

namespace quenlory {
namespace {

TEST_F(CoachOnCatalog, ScreenshotOfTheCoachTab) {
  picture("blue.jpg", "-size 900x600 gradient:'#8090c0'-'#5060a0'");
  o.import_folder = (dir / "pics").string();
  o.view = kEdit;
  o.coach_panel = true;
  const std::filesystem::path out = dir / "coach.png";
  auto r = headless::capture_screenshot(o, out.string(), 1440, 900);
  ASSERT_TRUE(r) << (r ? "" : r.error());
  const test_png::Picture pic = test_png::read_png(out);
  const Palette& p = theme::dark_palette();
  // The current card's outline: accent pixels in a row across the right column.
  int longest = 0;
  // Looks for the longest unbroken run within one row of the rightmost 300 columns. The run starts
  // at 0 for each row, so pieces of different rows cannot add up.
  for (uint32_t y = 200; y < pic.height; ++y) {
    int run = 0;
    for (uint32_t x = pic.width - 300; x < pic.width; ++x) {
      const Rgba c = pic.at(x, y);
      // A tolerance of 12 per channel lets slightly blended outline pixels count as accent.
      const bool accent = std::abs(c.r - p.accent.r) <= 12 && std::abs(c.g - p.accent.g) <= 12 &&
                          std::abs(c.b - p.accent.b) <= 12;
      run = accent ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  // More than 200 of the 300 columns must be accent without a gap, which short accent-coloured
  // text or a small mark would not reach.
  EXPECT_GT(longest, 200);
}

}  // namespace
}  // namespace quenlory
