// The library screen's arithmetic: grid geometry, star zone, captions, row
// windowing, stack counts, titles, the sort cycle, date entries and clicks.
#include <gtest/gtest.h>

#include "ui/app/selection.h"
#include "ui/screens/library/library.h"
#include "ui/screens/library/library_layout.h"

namespace quenlory {
namespace {

TEST(LibraryLayout, GridGeometry) {
  struct Case {
    float width, bar, size;
    size_t photos;
    int columns;
    float card_w;
    size_t rows;
  };
  // Cards stand 10 points apart, and the column count is rounded down but is at least 1. Four
  // columns leave (1000 - 30) / 4 = 242.5 for a card. Rows are rounded up, so 9 photos in 4
  // columns need 3, and no photos need none.
  const Case cases[] = {
      {1000, 0, 200, 9, 4, 242.5f, 3},                // (1000 + 10) / 210 = 4 columns
      {1000, 0, 40, 1, 11, (1000 - 100) / 11.0f, 1},  // 40 behaves as 80
      {1000, 0, 500, 4, 3, (1000 - 20) / 3.0f, 2},    // 500 behaves as 320
      {50, 0, 200, 2, 1, 50, 2},                      // narrower than one card
      {1014, 14, 200, 0, 4, 242.5f, 0},               // the bar's room comes off
  };
  for (const Case& c : cases) {
    const auto g = library_grid::geometry(c.width, c.bar, c.size, c.photos);
    EXPECT_EQ(g.columns, c.columns) << c.width << " " << c.size;
    EXPECT_FLOAT_EQ(g.card_w, c.card_w);
    EXPECT_FLOAT_EQ(g.thumb_h, 0.66f * c.card_w);
    // The picture takes 0.66 of the card's width, and a fixed 26 points are added below it.
    EXPECT_FLOAT_EQ(g.card_h, 0.66f * c.card_w + 26);
    EXPECT_EQ(g.rows, c.rows);
  }
  EXPECT_NEAR(library_grid::geometry(1000, 0, 200, 1).card_h, 186.05f, 1e-3);
}

// The five stars are 11.5 points wide each and start 66 points left of the card's right edge.
// Clicking the star that equals the present rating returns 0, which clears it; that is a real
// answer, unlike the empty result for a click outside the zone.
TEST(LibraryLayout, StarZone) {
  // A card whose bottom-right corner is at (300, 200).
  EXPECT_EQ(library_grid::star_click(300 - 66 + 11.5f * 2.5f, 195, 300, 200, 3),
            0);  // third star of 3
  EXPECT_EQ(library_grid::star_click(300 - 66 + 11.5f * 2.5f, 195, 300, 200, 1), 3);
  // One point left of the first star still belongs to the zone, so the computed star 0 is raised
  // to 1.
  EXPECT_EQ(library_grid::star_click(300 - 67, 195, 300, 200, 0), 1);  // clamped to 1
  // 65 / 11.5 lands past the fifth star, so the result is held at 5.
  EXPECT_EQ(library_grid::star_click(299, 199, 300, 200, 0), 5);
  EXPECT_FALSE(library_grid::star_click(300 - 69, 195, 300, 200, 0));  // left of the zone
  EXPECT_FALSE(library_grid::star_click(290, 177, 300, 200, 0));       // above it
}

TEST(LibraryLayout, CaptionCutsWholeCharacters) {
  // The ellipsis counts towards the limit: at this width 13 characters fit, so 15 letters become
  // 12 plus the ellipsis, while exactly 13 stay whole.
  EXPECT_EQ(library_grid::caption("ABCDEFGHIJKLMNO", 150), "ABCDEFGHIJKL\xE2\x80\xA6");
  EXPECT_EQ(library_grid::caption("ABCDEFGHIJKLM", 150), "ABCDEFGHIJKLM");
  // Two-byte letters count once each and are never split.
  const std::string umlauts = "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC";  // 6 letters
  EXPECT_EQ(library_grid::caption(umlauts, 80), "\xC3\xA4\xC3\xB6\xC3\xBC\xE2\x80\xA6");  // m = 4
  // Six letters take twelve bytes here, so counting bytes against a limit of 8 would cut a name
  // that fits.
  EXPECT_EQ(library_grid::caption(umlauts, 120), umlauts);                                // m = 8
}

// The range is half open: last is one past the final row to draw and is held at the row count, so
// 3 rows give 3 and an empty grid gives 0.
TEST(LibraryLayout, VisibleRows) {
  const auto r = library_grid::visible_rows(850, 1250, 100, 10);
  EXPECT_EQ(r.first, 4u);
  EXPECT_EQ(r.last, 10u);
  const auto top = library_grid::visible_rows(0, 400, 100, 10);
  EXPECT_EQ(top.first, 0u);
  EXPECT_EQ(top.last, 5u);
  const auto few = library_grid::visible_rows(0, 900, 100, 3);
  EXPECT_EQ(few.first, 0u);
  EXPECT_EQ(few.last, 3u);
  EXPECT_EQ(library_grid::visible_rows(0, 900, 100, 0).last, 0u);
}

TEST(LibraryLayout, HiddenInStacks) {
  using S = std::vector<std::optional<int64_t>>;
  // Each stack adds its size less its members on show: (3 - 1) + (2 - 1) = 3. The photo without a
  // stack adds nothing.
  EXPECT_EQ(ext::hidden_in_stacks(S{1, 2, std::nullopt}, {{1, 3}, {2, 2}}), 3);
  // Two members of one stack are both taken off its size once: 5 - 2 = 3.
  EXPECT_EQ(ext::hidden_in_stacks(S{5, 5}, {{5, 5}}), 3);
  EXPECT_EQ(ext::hidden_in_stacks(S{5, 5, 5}, {{5, 2}}), 0);  // an older map never goes negative
  EXPECT_EQ(ext::hidden_in_stacks(S{7}, {}), 0);
  EXPECT_EQ(ext::hidden_in_stacks(S{7}, {{8, 4}}), 0);  // unknown stack adds nothing
}

// Five steps from Taken visit each order once and end at "Capture time", the label of the starting
// order.
TEST(LibraryLayout, SortCycleAndTitles) {
  PhotoSort s = PhotoSort::Taken;
  std::vector<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    s = library::next_sort(s);
    seen.push_back(library::sort_label(s));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"File name", "Rating", "Date added", "Last edited",
                                            "Capture time"}));
  using K = LibraryScope::Kind;
  // A folder is titled by the last part of its path, with or without a closing slash. The root has
  // no such part and the bytes FF FE are not valid UTF-8, so both fall back to "Folder". Albums
  // and persons get a general word, as the scope carries just their id.
  const std::pair<LibraryScope, std::string> titles[] = {
      {LibraryScope::of(K::All), "All photos"},
      {LibraryScope::of(K::Recent), "Recently added"},
      {LibraryScope::of(K::OnThisDay), "On this day"},
      {LibraryScope::of(K::Trash), "Trash"},
      {LibraryScope::folder("/photos/Trip", false), "Trip"},
      {LibraryScope::folder("/photos/Trip/", true), "Trip"},
      {LibraryScope::folder("/", false), "Folder"},
      {LibraryScope::folder("/a/\xFF\xFE", false), "Folder"},
      {LibraryScope::album(3), "Album"},
      {LibraryScope::person(3), "Person"},
      {LibraryScope::date("2024-05"), "2024-05"},
      {LibraryScope::date(""), "Undated"},
  };
  for (const auto& [scope, title] : titles) EXPECT_EQ(library::scope_title(scope), title);
}

TEST(LibraryLayout, DateOptions) {
  // Years come first, then months, then days, each group newest first. The two days in May 2024
  // share a single year entry and a single month entry.
  EXPECT_EQ(filter_bar::date_options({"2024-05-12", "2024-05-01", "2023-12-31"}),
            (std::vector<std::string>{"2024", "2023", "2024-05", "2023-12", "2024-05-12",
                                      "2024-05-01", "2023-12-31"}));
  EXPECT_TRUE(filter_bar::date_options({}).empty());
}

TEST(LibraryLayout, FilterEdits) {
  PhotoQuery q;
  // One flag is held at a time: another flag replaces it, and the same flag again clears it.
  filter_bar::toggle_flag(q, PickFlag::Pick);
  filter_bar::toggle_flag(q, PickFlag::Reject);
  EXPECT_EQ(q.flag, PickFlag::Reject);
  filter_bar::toggle_flag(q, PickFlag::Reject);
  EXPECT_FALSE(q.flag);
  q.min_rating = 3;
  // Unrated and a minimum rating exclude each other, so setting either one resets the other.
  filter_bar::toggle_unrated(q);
  EXPECT_TRUE(q.unrated_only);
  EXPECT_EQ(q.min_rating, 0);
  EXPECT_TRUE(filter_bar::set_min_rating(q, 2));
  EXPECT_FALSE(q.unrated_only);
  std::optional<std::string> keyword = "sea";
  // The returned bool tells whether the filter changed, so choosing what is already chosen gives
  // false.
  EXPECT_FALSE(filter_bar::pick_value(keyword, std::string("sea")));  // the same entry again
  std::optional<std::string> none;
  EXPECT_FALSE(filter_bar::pick_value(none, std::nullopt));  // "Any" with nothing chosen
  std::optional<Range> iso;
  // Switching a range on starts it at the full bounds.
  EXPECT_TRUE(filter_bar::set_range_enabled(iso, true, Range{100, 6400}));
  EXPECT_EQ(iso, (Range{100, 6400}));
  std::optional<Range> ap = Range{2, 4};
  EXPECT_TRUE(filter_bar::edit_range(ap, 5.6, 4, Range{1.4, 16}));
  EXPECT_EQ(ap, (Range{5.6, 5.6}));  // a low above the high raises the high
  PhotoQuery empty;
  EXPECT_FALSE(filter_bar::clear_exposure(empty));
}

TEST(LibraryLayout, NextSelection) {
  const std::vector<int64_t> ids = {1, 2, 3, 4, 5};
  using Set = std::set<int64_t>;
  // The last flag asks for a range from the anchor to the clicked photo; without the flag before
  // it, the range replaces the old selection.
  EXPECT_EQ(sync::next_selection(ids, {1}, 2, 4, false, true), (Set{2, 3, 4}));
  // With both flags the range is added to the selection, and it may run backwards, here from 4 to
  // 2.
  EXPECT_EQ(sync::next_selection(ids, {1}, 4, 2, true, true), (Set{1, 2, 3, 4}));
  // Without an anchor there is no range, so the click just adds its photo. An anchor that is not
  // among the ids, such as 9 below, has the same effect.
  EXPECT_EQ(sync::next_selection(ids, {1}, std::nullopt, 3, false, true), (Set{1, 3}));
  // The first flag alone toggles: photo 3 was selected and drops out.
  EXPECT_EQ(sync::next_selection(ids, {1, 3}, 1, 3, true, false), (Set{1}));
  EXPECT_EQ(sync::next_selection(ids, {1}, 9, 3, true, true), (Set{1, 3}));
}

}  // namespace
}  // namespace quenlory
