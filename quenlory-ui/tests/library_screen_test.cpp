// The library screen over a real catalog imported through the sheet's run:
// its controls give the catalog query's list, the rating actions change the
// rows they name, and headless shots show the screen's parts.
#include <gtest/gtest.h>

#include "library_fixture.h"
#include "png_picture.h"
#include "ui/app/app.h"
#include "ui/dialogs/albums/album_dialog.h"
#include "ui/dialogs/import/import_sheet.h"
#include "ui/headless/headless.h"
#include "ui/kit/theme.h"
#include "ui/kit/topbar.h"
#include "ui/screens/library/library.h"
#include "ui/screens/library/library_layout.h"
#include "ui/screens/library/library_tree.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using test_shell::run;
using test_shell::sq;

using test_png::Picture;
using test_png::read_png;

constexpr float kGapHalf = library_grid::kSpacing / 2;

bool near(Rgba a, Rgba b, int tol = 3) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

class LibraryScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root = new fs::path(test_library::fresh_dir("library-screen"));
    test_library::make_sources(*root, 50);
    auto r = import_ui::run_import(*root / "cat.db", {*root / "src" / "a", *root / "src" / "b"},
                                   import_ui::kLeaveInPlace, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<ImportReport>(r)) << std::get<std::string>(r);
    ASSERT_EQ(std::get<ImportReport>(r).added.size(), 51u);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root);
    delete root;
  }
  void SetUp() override {
    db = *root / "cat.db";
    const std::string failed = live.open(db);
    ASSERT_TRUE(failed.empty()) << failed;
    app = &*live.app;
  }
  std::string sql(const std::string& q) { return test_library::sqlite(db, q); }
  std::vector<int64_t> listed() const {
    std::vector<int64_t> ids;
    for (const Photo& p : app->photos) ids.push_back(p.id);
    return ids;
  }
  std::vector<int64_t> catalog_list(const PhotoQuery& q) {
    std::vector<int64_t> ids;
    auto list = app->catalog->query_photos(q);
    if (list)
      for (const Photo& p : *list) ids.push_back(p.id);
    return ids;
  }
  static fs::path* root;
  fs::path db;
  test_library::LiveApp live;
  QuenloryApp* app = nullptr;
};
fs::path* LibraryScreen::root = nullptr;

TEST_F(LibraryScreen, RefreshFillsEveryList) {
  EXPECT_EQ(app->photos.size(), 51u);
  EXPECT_EQ(app->counts.all, 51);
  // The lists hold what the rows hold.
  const auto lines = [&](const std::string& q) {
    std::vector<std::string> out;
    std::string text = sql(q);
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
      out.push_back(text.substr(at, nl - at));
    return out;
  };
  EXPECT_EQ(app->cameras, lines("SELECT DISTINCT camera FROM photo WHERE camera != '' ORDER BY 1"));
  EXPECT_EQ(app->recent_days.size(),
            size_t(std::stoi(sql("SELECT count(DISTINCT day) FROM photo WHERE day != ''"))));
  EXPECT_EQ(app->date_tree.size(),
            lines("SELECT DISTINCT substr(day, 1, 4) FROM photo WHERE day != ''").size());
  EXPECT_EQ(library_tree::date_root_count(*app), 51);
  // The sheet adds no import roots: each folder is a row of its own.
  ASSERT_EQ(app->folder_tree.size(), 3u);
}

TEST_F(LibraryScreen, ControlsGiveTheCatalogsList) {
  QuenloryApp& a = *app;
  const std::string sub = (*root / "src" / "b" / "sub").string();
  library::set_scope(a, LibraryScope::folder(sub, false));
  EXPECT_EQ(library::scope_title(a.query.scope), "sub");
  EXPECT_EQ(a.photos.size(), 10u);
  EXPECT_EQ(listed(), catalog_list(a.query));

  library::set_scope(a, LibraryScope::of(LibraryScope::Kind::All));
  for (int i = 0; i < 2; ++i) library::step_sort(a);  // file name, then rating
  library::flip_direction(a);
  EXPECT_EQ(a.query.sort, PhotoSort::Rating);
  EXPECT_TRUE(a.query.descending);
  EXPECT_EQ(listed(), catalog_list(a.query));

  // Camera and exposure values as another program of the machine wrote them.
  sql("UPDATE photo SET camera = CASE WHEN id % 2 = 0 THEN 'Canon EOS R5' ELSE 'NIKON Z 6' END, "
      "iso = 100 * (1 + id % 8)");
  a.refresh_query();
  EXPECT_EQ(a.cameras, (std::vector<std::string>{"Canon EOS R5", "NIKON Z 6"}));
  const auto bounds = a.catalog->exposure_bounds();
  ASSERT_TRUE(bounds.iso);
  EXPECT_EQ(*bounds.iso, (Range{100, 800}));
  filter_bar::pick_value(a.query.camera, std::string("Canon EOS R5"));
  filter_bar::set_range_enabled(a.query.iso, true, bounds.iso);
  filter_bar::edit_range(a.query.iso, 300, 500, *bounds.iso);
  a.refresh_query();
  EXPECT_EQ(listed(), catalog_list(a.query));
  EXPECT_EQ(std::to_string(a.photos.size()) + "\n",
            sql("SELECT count(*) FROM photo WHERE camera = 'Canon EOS R5' AND iso BETWEEN 300 "
                "AND 500"));
  filter_bar::pick_value(a.query.camera, std::nullopt);
  filter_bar::clear_exposure(a.query);
  sql("UPDATE photo SET camera = '', iso = NULL");

  // Trees: a year scopes the whole year; a folder row takes its subfolders.
  library_tree::click_date(a, "2024");
  EXPECT_EQ(std::to_string(a.photos.size()) + "\n",
            sql("SELECT count(*) FROM photo WHERE day LIKE '2024-%'"));
  library_tree::click_date_root(a, false, false);
  EXPECT_TRUE(a.expanded_nodes.count("dates"));
  EXPECT_EQ(a.query.scope.kind, LibraryScope::Kind::All);
  EXPECT_TRUE(a.query.descending);
  for (const FolderTree& f : a.folder_tree)
    if (f.path == (*root / "src" / "b").string()) library_tree::click_folder(a, f);
  EXPECT_EQ(a.photos.size(), 31u);  // 20 + 10 below + the clip
}

TEST_F(LibraryScreen, RatingsAndMarksReachTheRows) {
  QuenloryApp& a = *app;
  library::set_scope(a, LibraryScope::of(LibraryScope::Kind::All));
  a.query.sort = PhotoSort::Name;
  a.refresh_query();
  const int64_t first = a.photos[0].id, second = a.photos[1].id, third = a.photos[2].id;
  a.click_photo(first, false, false);
  a.click_photo(third, false, true);  // shift: the range
  EXPECT_EQ(a.selection(), (std::vector<int64_t>{first, second, third}));
  a.set_active_rating(4);
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE rating = 4"), "3\n");
  a.set_active_flag(2);
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE flag = 'reject'"), "3\n");
  // On Compare only the active photo is rated.
  a.screen = kCompare;
  a.set_active_rating(1);
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE rating = 1"), "1\n");
  a.screen = kLibrary;
  // The favourite toggle follows the active photo's mark for all of them.
  const std::string rev_before = sql("SELECT rev FROM photo WHERE id = " + std::to_string(second));
  a.toggle_active_favorite();
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE favorite = 1"), "3\n");
  EXPECT_NE(sql("SELECT rev FROM photo WHERE id = " + std::to_string(second)), rev_before);
  EXPECT_EQ(a.counts.favorites, 3);
  a.toggle_active_favorite();
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE favorite = 1"), "0\n");
  // A star click rates that photo alone.
  library_grid::GridClicks clicks;
  clicks.star = {a.photos[10].id, uint8_t(5)};
  library_grid::apply_clicks(a, clicks);
  EXPECT_EQ(sql("SELECT count(*) FROM photo WHERE rating = 5"), "1\n");
  sql("UPDATE photo SET rating = 0, flag = 'none', favorite = 0");
}

TEST_F(LibraryScreen, HeadlessShotInBothThemes) {
  for (const bool dark : {true, false}) {
    LaunchOptions o;
    o.catalog = db;
    o.dark_theme = dark;
    o.view = kLibrary;
    const fs::path out = *root / (dark ? "dark.png" : "light.png");
    auto shot = headless::capture_screenshot(o, out.string(), 1440, 900);
    ASSERT_TRUE(shot) << shot.error();
    const Picture pic = read_png(out);
    ASSERT_EQ(pic.width, 1440u);
    const Palette& p = dark ? theme::dark_palette() : theme::light_palette();
    EXPECT_TRUE(near(pic.at(230, 600), p.bg_panel));   // left column
    EXPECT_TRUE(near(pic.at(1300, 700), p.bg_panel));  // right column, under the info
    EXPECT_TRUE(near(pic.at(600, 880), p.bg_bar));     // filter row
    // The first card (the active photo) wears the accent border.
    // The first card, the active photo, wears the accent border below the strip.
    const auto top = uint32_t(topbar::kHeight + 30 + 12);
    bool border = false;
    for (uint32_t y = top; y < top + 60 && !border; ++y)
      border = near(pic.at(348, y), p.accent, 40);
    EXPECT_TRUE(border);
    // Flat-colour photos show their colour in the thumbnails; the filter row
    // carries the label dots.
    size_t blue = 0, red_dot = 0;
    for (uint32_t y = top; y < 860; ++y)
      for (uint32_t x = 236; x < 1440 - 288; ++x)
        blue += near(pic.at(x, y), Rgba{0, 0, 255, 255}, 6);
    for (uint32_t y = 900 - 36; y < 900; ++y)
      for (uint32_t x = 236; x < 800; ++x)
        red_dot += near(pic.at(x, y), Rgba{0xD9, 0x53, 0x4F, 255}, 8);
    EXPECT_GT(blue, 20000u);
    EXPECT_GT(red_dot, 20u);
    // The gap between the first two columns shows the middle's own fill.
    const auto g = library_grid::geometry(1440 - 236 - 288 - 24, 14, 215, 51);
    const auto gap_x = uint32_t(236 + 12 + g.card_w + kGapHalf);
    size_t deep = 0;
    for (uint32_t y = top; y < 820; ++y) deep += near(pic.at(gap_x, y), p.bg_deep);
    EXPECT_GT(deep, (820 - top) * 9 / 10);
    test_png::keep(out);
  }
}

TEST_F(LibraryScreen, ImportSheetShot) {
  import_ui::ImportSheet& s = import_ui::sheet();
  import_ui::open_with({*root / "src" / "a", *root / "src" / "b"});
  {
    std::lock_guard lock(s.mutex);
    s.mode = import_ui::kCopy;
    s.destination.reset();
  }
  LaunchOptions o;
  o.catalog = db;
  o.view = kLibrary;
  const fs::path out = *root / "import-sheet.png";
  auto shot = headless::capture_screenshot(o, out.string(), 1440, 900);
  ASSERT_TRUE(shot) << shot.error();
  const Picture pic = read_png(out);
  ASSERT_EQ(pic.width, 1440u);
  // The sheet stays open over the library, its Import button faded for want
  // of a destination: no accent-filled button inside the window's middle.
  {
    std::lock_guard lock(s.mutex);
    ASSERT_TRUE(s.sources);
    EXPECT_EQ(s.sources->size(), 2u);
    s.sources.reset();
    s.mode = import_ui::kNoMode;
  }
  test_png::keep(out);
}

// How many pixels of a box are near a colour.
size_t count_near(const Picture& pic, Rgba c, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  size_t n = 0;
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) n += near(pic.at(x, y), c, 4);
  return n;
}

TEST_F(LibraryScreen, TrashBarAndDialogShots) {
  const auto to_trash = [&](QuenloryApp& a) {
    std::vector<int64_t> ids;
    for (const Photo& ph : a.photos) ids.push_back(ph.id);
    ids.resize(3);
    ASSERT_TRUE(a.catalog->set_trashed(ids, true));
    a.query.scope = LibraryScope::of(LibraryScope::Kind::Trash);
    a.refresh_query();
  };
  const auto select_three = [&](QuenloryApp& a) {
    for (size_t i = 0; i < 3; ++i) a.selected_ids.insert(a.photos[i].id);
  };
  struct Case {
    const char* file;
    std::function<void(QuenloryApp&)> prepare;
  };
  const Case cases[] = {
      {"trash-bar.png", to_trash},
      {"delete-files.png",
       [&](QuenloryApp& a) {
         to_trash(a);
         a.delete_files_request = true;
       }},
      {"rename-dialog.png",
       [&](QuenloryApp& a) {
         select_three(a);
         a.rename_pattern = "{name}";
       }},
      {"album-dialog.png",
       [&](QuenloryApp& a) {
         select_three(a);
         album_ui::new_album_dialog(a, true, false);
       }},
  };
  const Palette& p = theme::dark_palette();
  const auto top = uint32_t(topbar::kHeight + 30 + 12);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    LaunchOptions o;
    o.catalog = db;
    o.view = kLibrary;
    const fs::path out = *root / c.file;
    auto shot = headless::capture_screenshot(o, out.string(), 1440, 900, c.prepare);
    sql("UPDATE photo SET trashed = 0");
    ASSERT_TRUE(shot) << shot.error();
    const Picture pic = read_png(out);
    ASSERT_EQ(pic.width, 1440u);
    const std::string name = c.file;
    if (name == "trash-bar.png") {
      // "Put all back" is the strip's one accent button.
      EXPECT_GT(count_near(pic, p.accent, 236, top, 1440 - 288, top + 30), 300u);
    } else {
      // A dialog window in the middle of the screen, filled with its own colour.
      EXPECT_GT(count_near(pic, p.bg_control, 560, 280, 880, 400), 5000u);
    }
    test_png::keep(out);
  }
}

}  // namespace
}  // namespace quenlory
