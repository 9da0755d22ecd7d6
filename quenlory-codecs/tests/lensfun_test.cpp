// The lens table and matching: name normalising, tokens and interpolation
// tables, the numeric cases on a small inline table, and the compiled-in
// table made from the installed Lensfun database.
#include "codecs/lensfun.h"

#include <cmath>
#include <thread>

#include "fixture.h"

namespace quenlory {
namespace {

using namespace lensfun;

// A space goes in between letters and a following number, and before a unit only when the unit
// ends there: "28mm" becomes "28 mm", while "55mmf" stays whole because a letter follows. "12mm_"
// shows the order of steps: the underscore still blocks the split and is dropped afterwards. Bytes
// outside ASCII vanish, so "ÜBER" leaves "ber".
TEST(Lensfun, NormSplitsUnitsAndKeepsOnlyNameCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {"Canon EF-M 28mm f/3.5 Macro IS STM", "canon ef-m 28 mm f/3.5 macro is stm"},
      {"EF50mm f/1.8", "ef 50 mm f/1.8"},
      {"Zoom 2.8f/4", "zoom 2.8 f/4"},
      {"x55mmf", "x 55mmf"},
      {"12mm_", "12mm"},
      {"  AF-S   Nikkor\t70-200 ", "af-s nikkor 70-200"},
      {"Sigma+2x (TC)", "sigma+2x tc"},
      {"ÜBER Objektiv 50", "ber objektiv 50"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(norm(in), want) << in;
}

TEST(Lensfun, TokensDropUnitWords) {
  using V = std::vector<std::string>;
  // "f/3.5" leaves just "3.5" and "28 mm" just "28", so numbers count as tokens of their own and
  // can decide a match.
  EXPECT_EQ(tokens("Canon EF-M 28mm f/3.5 Macro IS STM"),
            (V{"canon", "ef-m", "28", "3.5", "macro", "is", "stm"}));
  // "compatibles" and the ampersand go too, while "dsc-rx" and "100" become separate tokens.
  EXPECT_EQ(tokens("DSC-RX100 & compatibles (Standard)"), (V{"dsc-rx", "100", "standard"}));
  EXPECT_EQ(tokens("Lens 1.4x+TC f mm"), (V{"1.4x", "tc"}));
}

TEST(Lensfun, LerpByInterpolatesSortedRowsAndHoldsTheEnds) {
  // The rows are out of order on purpose, since lerp_by() has to sort them by the key column. The
  // three results are the columns right after the key: at 20, halfway between 10 and 30, they are
  // 2, 20 and 200. A NaN key gives zeros instead of spreading into the amounts.
  const std::vector<LensRow> rows = {{50, 5, 50, 500}, {10, 1, 10, 100}, {30, 3, 30, 300}};
  const std::pair<double, std::array<double, 3>> cases[] = {
      {5, {1, 10, 100}},  {10, {1, 10, 100}}, {20, {2, 20, 200}},
      {40, {4, 40, 400}}, {70, {5, 50, 500}}, {NAN, {0, 0, 0}},
  };
  for (const auto& [x, want] : cases) {
    const auto got = lerp_by(rows, 0, x);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << x;
  }
  // Another key column; rows of equal keys keep their order.
  const std::vector<LensRow> twin = {{1, 10, 7, 7, 7}, {1, 20, 9, 9, 9}, {2, 10, 1, 1, 1}};
  // Of the two rows with key 1, the later one borders the gap: halfway from 20 to 10 is 15. Had
  // the first been used, the result would be 10.
  EXPECT_EQ(lerp_by(twin, 0, 1.5)[0], 15.0);
  // Keyed on column 1, the values start at column 2. The rows with key 10 hold 7 and then 1, and
  // the second is the neighbour of 20, so the result is (1 + 9) / 2 = 5. A sort that swapped equal
  // keys would give 8.
  EXPECT_EQ(lerp_by(twin, 1, 15)[0], 5.0);
  // No rows at all give zeros, which match_in() relies on for lenses without measurements.
  EXPECT_EQ(lerp_by({}, 0, 3), (std::array<double, 3>{0, 0, 0}));
}

// A "d" row is a focal length and three distortion coefficients; a "v" row has the aperture as
// second column, then three vignetting coefficients. The bare 7, the malformed rows and the lens
// without rows are there to be survived, and the tests below depend on the order of the entries.
constexpr const char* kTable = R"json({"source": "test", "lenses": [
  7,
  {"m": "Sony", "l": "DSC-RX100 & compatibles (Standard)", "d": [[10.4, 0.01, -0.08, 0.01]]},
  {"m": "Sony", "l": "DSC-RX100 II & compatibles (Standard)", "d": [[10.4, 0, 0, 0]]},
  {"m": "Canon", "l": "Canon EF-M 28mm f/3.5 Macro IS STM", "c": 1.613,
   "d": [[28, 0.00333, -0.00588, 0.00507]],
   "v": [[28, 3.5, -2.063, 2.397, -1.0998], [28, 5.0, -0.3512, -0.5288, 0.3447],
         [28, 7.1, -0.5095, 0.2818, -0.1799], [28, 10.0, -0.4978, 0.1923, -0.0448],
         [28, 22.0, -0.5091, 0.1918, -0.0334]]},
  {"m": "Nikon", "l": "Nikkor 85mm f/1.8G", "d": [[85, 0.001, 0, 0], "bad", [1, 2]]},
  {"m": "Sigma", "l": "Sigma Bare Lens"},
  {"m": "Tamron", "l": "Tamron 18-200mm Di", "d": [[18, 0.01, 0, 0], [200, -0.01, 0, 0]],
   "v": [[18, 4, -0.5, 0, 0], [200, 4, -0.1, 0, 0]]}
]})json";

TEST(Lensfun, MatchesOnTheInlineTable) {
  const auto table = parse_lens_table(kTable);
  // The bare 7 still takes a slot as an empty entry, so later entries keep their index.
  ASSERT_EQ(table.size(), 7u);
  EXPECT_TRUE(table[0].maker.empty() && table[0].distortion.empty());  // not an object
  EXPECT_EQ(table[4].distortion.size(), 1u);                           // bad rows dropped
  auto match = [&](std::string_view cam, std::string_view lens, std::optional<double> f,
                   std::optional<double> a) { return match_in(table, cam, lens, f, a); };

  // The lens text lacks the maker and runs "M28mm" together, so it reaches the entry through its
  // normalised form and not by equality.
  auto m = match("Canon EOS M50", "EF-M28mm f/3.5 MACRO IS STM", 28, 5.6);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->model, "Canon EF-M 28mm f/3.5 Macro IS STM");
  EXPECT_EQ(m->distortion, 3);
  // f/5.6 lies 0.6 / 2.1 of the way from the f/5 row to the f/7.1 row. The mixed coefficients add
  // up to about -0.499, and log2(0.501) / -1.6 is 0.62.
  EXPECT_EQ(m->vignetting, 62);
  EXPECT_EQ(m->aperture, 5.6);
  EXPECT_EQ(m->focal, 28);
  // The exact name: 131 at f/3.5 and 105 at the assumed f/4, both clamped.
  m = match("", "Canon EF-M 28mm f/3.5 Macro IS STM", std::nullopt, 3.5);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->vignetting, 100);
  m = match("", "Canon EF-M 28mm f/3.5 Macro IS STM", std::nullopt, std::nullopt);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->vignetting, 100);
  // The assumed f/4 serves the calculation only; the result does not report an aperture the caller
  // never gave.
  EXPECT_FALSE(m->aperture);
  EXPECT_EQ(m->focal, 28);
  // The fixed-lens camera: the earlier of two equal scores.
  m = match("DSC-RX100", "", std::nullopt, std::nullopt);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->model, "DSC-RX100 & compatibles (Standard)");
  // The camera text stands in for a missing lens name, but with the maker in front it finds no
  // entry.
  EXPECT_FALSE(match("Sony DSC-RX100", "", std::nullopt, std::nullopt));
  // One token never matches by tokens; a missing focal token rules an entry out.
  EXPECT_FALSE(match("", "Macro", std::nullopt, std::nullopt));
  // The rest of the name agrees, yet 50 is not among the entry's tokens, which refuses it whatever
  // the score.
  EXPECT_FALSE(match("", "Nikkor 50mm f/1.8G", std::nullopt, std::nullopt));
  EXPECT_TRUE(match("", "Nikkor 85mm f/1.8G", std::nullopt, std::nullopt));
  // Neither rows: amounts 0 at 35 mm.
  m = match("", "Sigma Bare Lens", std::nullopt, std::nullopt);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->distortion, 0);
  EXPECT_EQ(m->vignetting, 0);
  EXPECT_EQ(m->focal, 35);
  // Beyond the measured focal lengths the nearest end holds.
  for (double f : {10.0, 400.0}) {
    m = match("", "Tamron 18-200mm Di", f, 2.0);
    ASSERT_TRUE(m);
    // Only the first coefficient is not zero in these rows, so the expected amounts can be written
    // out. Below 18 mm they are 16.25 rounded to 16 and 62.5 rounded up to 63; above 200 mm they
    // are -16 and 10. Aperture 2.0 is also outside the rows and takes the f/4 values.
    const double end = f < 18 ? 0.01 : -0.01, k = f < 18 ? -0.5 : -0.1;
    EXPECT_EQ(m->distortion, std::floor(2.6 * end / 0.16 * 100 + 0.5)) << f;
    EXPECT_EQ(m->vignetting, std::floor(std::log2(1 + k) / -1.6 * 100 + 0.5)) << f;
  }
  // A focal length and an aperture alone identify nothing.
  EXPECT_FALSE(match("", "", 28, 4));
  // Broken JSON and a "lenses" value that is not an array both give an empty table, not a failure.
  EXPECT_TRUE(parse_lens_table("{").empty());
  EXPECT_TRUE(parse_lens_table(R"({"lenses": 3})").empty());
}

// The first test of the program to reach the compiled-in table.
TEST(Lensfun, ConcurrentFirstCallsShareOneTable) {
  // Both vectors get their full size before a thread starts, so no element moves and each thread
  // writes only its own slot without a lock.
  std::vector<const std::vector<LensEntry>*> seen(8);
  std::vector<std::optional<LensMatch>> got(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      got[size_t(i)] = match_lens_profile("", "Canon EF-M 28mm f/3.5 Macro IS STM", 28, 5.6);
      seen[size_t(i)] = &lens_table();
    });
  // All reads of the slots wait for the joins. No ASSERT may come between starting and joining,
  // because returning with a joinable thread ends the program.
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) {
    // Equal addresses show that the racing first calls built one table and not one each.
    EXPECT_EQ(seen[size_t(i)], seen[0]);
    ASSERT_TRUE(got[size_t(i)]);
    EXPECT_EQ(got[size_t(i)]->distortion, 3);
  }
  EXPECT_GT(seen[0]->size(), 900u);
}

TEST(Lensfun, CompiledInTableComesFromTheInstalledDatabase) {
  testing::TempDir dir;
  const auto made = dir / "lens_table.json";
  // The script's output must equal the stored JSON byte for byte, so a different installed Lensfun
  // database fails here until the data file is made again.
  testing::run(std::string(QUENLORY_SOURCE_DIR) + "/scripts/make-lens-table > " + testing::q(made));
  EXPECT_EQ(testing::read_bytes(made),
            testing::read_bytes(std::string(QUENLORY_SOURCE_DIR) +
                                "/quenlory-codecs/data/lens_table.json"));

  auto m = match_lens_profile("Canon EOS M50", "EF-M28mm f/3.5 MACRO IS STM", 28, 5.6);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->model, "Canon EF-M 28mm f/3.5 Macro IS STM");
  EXPECT_EQ(m->distortion, 3);
  // The inline table gives 62 for this same query; the compiled-in one gives no vignetting amount.
  EXPECT_EQ(m->vignetting, 0);
  m = match_lens_profile("DSC-RX100", "", std::nullopt, std::nullopt);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->model, "DSC-RX100 & compatibles (Standard)");
  m = match_lens_profile("", "FE 24-70mm F4 ZA OSS", std::nullopt, std::nullopt);
  ASSERT_TRUE(m);
  // Without a focal length the zoom is taken at its short end.
  EXPECT_EQ(m->focal, 24);
}

}  // namespace
}  // namespace quenlory
