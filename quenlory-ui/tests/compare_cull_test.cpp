// Compare and cull: building the comparison, swaps, keeps, pane geometry, and
// the flags, stars and labels written to the catalog.
#include <gtest/gtest.h>

#include "photo_fixtures.h"
#include "ui/screens/compare/cull.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using test_photos::Folder;
using Ids = std::vector<int64_t>;

const Ids kList = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// The result follows the list's order, not the order of selection, and holds at most four photos:
// 9 down to 4 gives 4, 5, 6, 7. A single photo is paired with the next one, or at the end of the
// list with the one before, as 10 with 9.
TEST(CullRules, Rebuild) {
  struct Case {
    Ids selected;
    std::optional<int64_t> active;
    Ids list, want;
  } cases[] = {
      {{7, 3, 5}, {}, kList, {3, 5, 7}},
      {{9, 8, 7, 6, 5, 4}, {}, kList, {4, 5, 6, 7}},
      {{42, 2}, {}, kList, {2, 42}},  // not listed: after the listed ones
      {{10}, {}, kList, {9, 10}},
      {{}, {}, kList, {1, 2}},
      {{}, 5, kList, {5, 6}},
      {{}, {}, {1}, {1}},
  };
  for (const Case& c : cases) EXPECT_EQ(cull::rebuild(c.list, c.selected, c.active), c.want);
}

TEST(CullRules, SwapKeepAndAdd) {
  // The photo after 3 is 4, which is already shown, so the swap goes on to 5. It takes the place
  // of 3 without sorting, and the second half of the result is the new photo.
  auto s = cull::swap({3, 4}, kList, 3, +1);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->first, (Ids{5, 4}));
  EXPECT_EQ(s->second, 5);
  s = cull::swap({3, 4}, kList, 3, -1);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->first, (Ids{2, 4}));
  // There is no wrapping: 10 is already shown and nothing follows it, so there is no swap.
  EXPECT_FALSE(cull::swap({9, 10}, kList, 9, +1));
  EXPECT_FALSE(cull::swap({1, 2}, kList, 2, -1));
  EXPECT_FALSE(cull::swap({40, 41}, kList, 40, +1));

  EXPECT_EQ(cull::after_keep({1, 2}, kList), (Ids{3, 4}));
  EXPECT_FALSE(cull::after_keep({7, 8, 9}, kList));  // one photo follows
  // The next photos are counted from the one furthest along the list, 8, not from the last one
  // given, 7. Two are enough even though three were compared.
  EXPECT_EQ(cull::after_keep({6, 8, 7}, kList), (Ids{9, 10}));
  EXPECT_FALSE(cull::after_keep({40}, kList));

  EXPECT_EQ(cull::photo_to_add({1, 2}, kList), 3);
  // Unlike a swap, adding wraps round to the start of the list. A comparison of four is full.
  EXPECT_EQ(cull::photo_to_add({9, 10}, kList), 1);
  EXPECT_FALSE(cull::photo_to_add({1, 2, 3, 4}, kList));
}

TEST(CullRules, PaneGeometry) {
  // Fitted: 3000 x 2000 in 600 x 600, from a 2560-pixel texture.
  auto g = cull::pane_geometry(600, 600, 2560, 1707, 3000, 1.0f, false, {0.1f, 0.1f});
  EXPECT_NEAR(g.width, 600, 0.01);
  EXPECT_NEAR(g.height, 400, 0.3);
  EXPECT_NEAR(g.x, 0, 0.01);
  // The picture is centred in the pane: 600 - 400 leaves 200, half of it above.
  EXPECT_NEAR(g.y, 100, 0.2);
  // 100 %: one source pixel per screen pixel, around the focus.
  g = cull::pane_geometry(600, 600, 2560, 1707, 3000, 1.0f, true, {0.25f, 0.25f});
  EXPECT_NEAR(g.width, 3000, 0.5);
  // The focus is a fraction of the picture. A quarter of 3000 is 750, and that point is placed at
  // the pane's centre, 300.
  EXPECT_NEAR(g.x, 300 - 750, 0.5);
  // Never below the fitted size.
  g = cull::pane_geometry(600, 600, 100, 50, 100, 2.0f, true, {0.5f, 0.5f});
  EXPECT_NEAR(g.width, 600, 0.01);

  const auto f = cull::focus_at(150, 100, 600, 400);
  EXPECT_FLOAT_EQ(f[0], 0.25f);
  EXPECT_FLOAT_EQ(f[1], 0.25f);
  // Dragging moves the picture, so the focus goes the opposite way: 0.1 - 900 / 600 is held at 0,
  // and 0.9 + 900 / 400 at 1.
  const auto d = cull::drag_focus({0.1f, 0.9f}, 900, -900, 600, 400);
  EXPECT_FLOAT_EQ(d[0], 0.0f);
  EXPECT_FLOAT_EQ(d[1], 1.0f);
  const auto [w, h] = cull::pane_size(1000, 700, 3);
  // The three panes share the 984 left after 16 for the gaps, 328 for each. The height loses 34,
  // but is kept at 80 or more, as in the last case.
  EXPECT_NEAR(w, (1000 - 16) / 3.0, 1e-3);
  EXPECT_FLOAT_EQ(h, 666);
  EXPECT_FLOAT_EQ(cull::pane_size(100, 90, 2).second, 80);
}

struct Cull {
  Folder folder{"cull"};
  QuenloryApp app;
  // Created by the member initializer, so the ImGui context already exists when the constructor
  // body builds the app.
  ImGuiContext* ctx = ImGui::CreateContext();
  Cull() {
    std::vector<fs::path> files;
    for (int i = 0; i < 6; ++i)
      files.push_back(test_photos::magick(folder.dir, "c" + std::to_string(i) + ".jpg",
                                          "-size 64x48 xc:gray" + std::to_string(20 + i * 10)));
    app = test_photos::app_on(folder.dir, files);
  }
  ~Cull() { ImGui::DestroyContext(ctx); }
  int64_t at(size_t i) const { return app.photos[i].id; }
  std::string flags() {
    return test_photos::sqlite(app.catalog->path, "SELECT flag FROM photo ORDER BY id");
  }
};

TEST(CullActions, KeepFlagsAndMovesOn) {
  Cull c;
  ASSERT_EQ(c.app.photos.size(), 6u);
  c.app.selected_ids = {c.at(0), c.at(1)};
  cull::enter(c.app);
  EXPECT_EQ(c.app.compare_list, (Ids{c.at(0), c.at(1)}));
  EXPECT_EQ(c.app.active_photo, c.at(0));

  // Opening the second photo makes it the one that is kept, so the first must get the reject flag.
  // The zoom is switched on to see that moving on turns it off.
  c.app.open_photo(c.at(1));
  c.app.zoom_on = true;
  cull::cull_keep(c.app);
  EXPECT_EQ(c.app.compare_list, (Ids{c.at(2), c.at(3)}));
  EXPECT_EQ(c.app.active_photo, c.at(2));
  EXPECT_FALSE(c.app.zoom_on);
  const auto flag_of = [&](int64_t id) {
    return test_photos::sqlite(c.app.catalog->path,
                               "SELECT flag FROM photo WHERE id = " + std::to_string(id));
  };
  // Takes the stored flag values from the catalog instead of fixing their encoding here; the later
  // checks compare with them.
  const std::string pick = flag_of(c.at(1)), reject = flag_of(c.at(0));
  EXPECT_NE(pick, reject);

  // Go on after a pick off: a pick stays, a reject moves on.
  cull::cull_flag(c.app, c.at(2), PickFlag::Pick);
  EXPECT_EQ(c.app.compare_list, (Ids{c.at(2), c.at(3)}));
  EXPECT_EQ(flag_of(c.at(2)), pick);
  cull::cull_flag(c.app, c.at(3), PickFlag::Reject);
  EXPECT_EQ(c.app.compare_list, (Ids{c.at(2), c.at(4)}));
  EXPECT_EQ(c.app.active_photo, c.at(4));
  c.app.go_on_after_pick = true;
  cull::cull_flag(c.app, c.at(2), PickFlag::Pick);
  // Photo 3, rejected above, does not come back: the place of photo 2 goes to 5.
  EXPECT_EQ(c.app.compare_list, (Ids{c.at(5), c.at(4)}));
  cull::cull_flag(c.app, c.at(5), PickFlag::None);
  EXPECT_EQ(c.app.compare_list, (Ids{c.at(5), c.at(4)}));

  // Only one photo follows: the flags are set and the comparison stays.
  c.app.open_photo(c.at(4));
  cull::cull_keep(c.app);
  EXPECT_EQ(c.app.compare_list, (Ids{c.at(5), c.at(4)}));
  EXPECT_EQ(flag_of(c.at(4)), pick);

  const Photo p5 = *cull::load_photo(c.app, c.at(5));
  cull::set_rating(c.app, p5, 3);
  cull::set_label(c.app, p5, "green");
  EXPECT_EQ(test_photos::sqlite(c.app.catalog->path, "SELECT rating, label FROM photo WHERE id = " +
                                                         std::to_string(c.at(5))),
            "3|green\n");
  // Loaded again so that the copy handed over carries the three stars and the green label just
  // stored, which the repeated calls are to clear.
  const Photo again = *cull::load_photo(c.app, c.at(5));
  cull::set_rating(c.app, again, 3);  // the same star clears
  cull::set_label(c.app, again, "green");
  EXPECT_EQ(test_photos::sqlite(c.app.catalog->path, "SELECT rating, label FROM photo WHERE id = " +
                                                         std::to_string(c.at(5))),
            "0|\n");

  // Photo 4 is the last of the comparison, so a step forward wraps round to its first, photo 5.
  cull::focus_step(c.app, +1);
  EXPECT_EQ(c.app.active_photo, c.at(5));
  cull::add_photo(c.app);
  EXPECT_EQ(c.app.compare_list.size(), 3u);
  cull::take_out(c.app, c.app.compare_list[0]);
  EXPECT_EQ(c.app.compare_list.size(), 2u);
  cull::back_to_library(c.app);
  EXPECT_EQ(c.app.screen, kLibrary);
  // The two photos left in the comparison become the library's selection.
  EXPECT_EQ(c.app.selected_ids.size(), 2u);
}

}  // namespace
}  // namespace quenlory
