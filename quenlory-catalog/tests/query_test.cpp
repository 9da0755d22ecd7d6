// Photo records and the library query: row mapping, scopes, filters, free
// text, sort, stack collapsing and the small library reads.
#include "catalog/catalog.h"
#include "catalog/sql.h"
#include "catalog_fixture.h"

namespace quenlory {
namespace {

using K = LibraryScope::Kind;

// Tests write rows straight into the database file with SQL, so they can store values the
// catalog's own setters might refuse, and read them back through the catalog. Results become a
// string of ids, so one comparison checks both the selection and its order.
class QueryTest : public test::CatalogTest {
 protected:
  // A photo in folder /p named after its id, with `set` applied to its row.
  void add(std::int64_t id, const std::string& set = "", const std::string& search = "") {
    const auto i = std::to_string(id);
    // Each row starts with added set to the present time, so a photo counts as recent unless a
    // test moves that column back.
    std::string text =
        "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added) VALUES (" + i +
        ", '/p/" + i + ".jpg', '" + i + ".jpg', '" + i + ".jpg', 'jpg', '/p', 'image', " +
        std::to_string(sql::now_ms()) + ");";
    // This runs after the insert, so the text can override the defaults above as well as fill
    // other columns. It is pasted as it stands, and callers write their own SQL quotes.
    if (!set.empty()) text += "UPDATE photo SET " + set + " WHERE id = " + i + ";";
    // A photo added without search text gets no row in the text index, so only the column filters
    // can find it.
    if (!search.empty())
      text += "INSERT INTO photo_text(id, text) VALUES (" + i + ", '" + search + "');";
    test::sqlite(file, text);
  }
  std::string ids(const PhotoQuery& q) {
    auto r = cat->query_photos(q);
    // A failed query returns an empty string below; this check keeps a case that expects no photos
    // from passing on an error.
    EXPECT_TRUE(r) << r.error().text();
    std::string out;
    if (!r) return out;
    for (const auto& p : *r) out += (out.empty() ? "" : " ") + std::to_string(p.id);
    return out;
  }
  std::string ids(LibraryScope scope) {
    PhotoQuery q;
    q.scope = std::move(scope);
    // Stacks stay open here, so that a scope result shows each photo it selects rather than one
    // per stack.
    q.expand_stacks = true;
    return ids(q);
  }
};

TEST_F(QueryTest, RowsMapLeniently) {
  // Enum names are matched by exact letter case: RAW and Pick are unknown and fall back to Image
  // and None, while raw and reject on photo 2 are read.
  add(1,
      "kind = 'RAW', flag = 'Pick', rating = 300, width = 4294967297, taken = 5, day = "
      "'1970-01-01'");
  add(2, "kind = 'raw', flag = 'reject', copy_of = 1, stack = 1, favorite = 7, iso = 200");
  add(3, "kind = 'Video', flag = ''");
  test::sqlite(file,
               "INSERT INTO keyword(id, name) VALUES (1, 'a'), (2, 'b'); INSERT INTO "
               "photo_keyword VALUES (1, 1), (1, 2);");
  // Id 1 is asked for twice and 99 does not exist; the result still has three rows and no error.
  auto r = cat->photos_by_ids({1, 2, 3, 1, 99});
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->size(), 3u);
  // The checks below go by index, so the rows are put in id order first instead of relying on the
  // order of the result.
  std::sort(r->begin(), r->end(), [](auto& a, auto& b) { return a.id < b.id; });
  const auto& a = (*r)[0];
  EXPECT_EQ(a.kind, PhotoKind::Image);
  EXPECT_EQ(a.flag, PickFlag::None);
  // The stored number is cut to eight bits: 300 - 256 = 44.
  EXPECT_EQ(a.rating, 44);
  // The width is cut to 32 bits: 4294967297 is 2^32 + 1, which leaves 1.
  EXPECT_EQ(a.width, 1u);
  EXPECT_EQ(a.taken_at, 5);
  EXPECT_EQ(a.day, "1970-01-01");
  EXPECT_EQ(a.path, "/p/1.jpg");
  EXPECT_EQ(a.rev, 1);
  EXPECT_TRUE(a.keywords.empty()) << "photos_by_ids reads no keywords";
  EXPECT_EQ((*r)[1].kind, PhotoKind::Raw);
  EXPECT_EQ((*r)[1].flag, PickFlag::Reject);
  EXPECT_EQ((*r)[1].copy_of, 1);
  EXPECT_EQ((*r)[1].stack, 1);
  EXPECT_TRUE((*r)[1].favorite);
  EXPECT_EQ((*r)[1].iso, 200.0);
  // A capture time that was not set reads as no value, not as 0, which would be a real moment in
  // 1970.
  EXPECT_EQ((*r)[1].taken_at, std::nullopt);
  EXPECT_EQ((*r)[2].kind, PhotoKind::Image);

  auto empty = cat->photos_by_ids({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  PhotoQuery q;
  q.expand_stacks = true;
  auto listed = cat->query_photos(q);
  ASSERT_TRUE(listed);
  for (const auto& p : *listed) {
    // The copy is sorted because the order of keywords is not part of what is checked.
    auto kw = p.keywords;
    std::sort(kw.begin(), kw.end());
    const std::vector<std::string> want =
        p.id == 1 ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{};
    EXPECT_EQ(kw, want);
  }

  // A value of the wrong type fails the whole read.
  test::sqlite(file, "UPDATE photo SET mtime = 'late' WHERE id = 3");
  // Photo 1 still maps on its own, but the bad row of photo 3 turns the whole answer into an error
  // instead of a shorter list.
  auto bad = cat->photos_by_ids({1, 3});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, CatalogError::Kind::Sql);
}

TEST_F(QueryTest, Scopes) {
  // Seven days plus one minute ago, just outside the window of the Recent scope.
  const auto old = std::to_string(sql::now_ms() - 604'800'000 - 60'000);
  add(1, "folder = '/a/b', day = '2024-05-03', batch = 1");
  add(2, "folder = '/a/b/c', day = '2024-05-20', batch = 2, favorite = 1");
  // This folder starts with the same letters as /a/b but is its sibling, so a plain prefix test
  // would wrongly take it in.
  add(3, "folder = '/a/bc', batch = 2, edited = 1, added = " + old);
  add(4, "folder = '/Photos/Trip', day = '2023-12-31', batch = 1");
  add(5, "folder = '/photos/trip/day1', day = '', batch = 1");
  // The trashed photo has the highest batch number. LastImport must still answer with batch 2, so
  // trash does not decide which import was last.
  add(6, "folder = '/a/b', trashed = 1, batch = 3");
  add(7, "folder = '/a/b_/x', batch = 1");
  test::sqlite(file,
               "INSERT INTO person(id) VALUES (1); INSERT INTO face(photo, person, box, hidden) "
               "VALUES (1, 1, '[]', 0), (2, 1, '[]', 1); INSERT INTO album(id, name, kind) "
               "VALUES (1, 'A', 'album'); INSERT INTO album_photo VALUES (1, 4, 1), (1, 6, 2);");
  EXPECT_EQ(ids(LibraryScope::of(K::All)), "1 2 3 4 5 7");
  EXPECT_EQ(ids(LibraryScope::of(K::Recent)), "1 2 4 5 7");
  EXPECT_EQ(ids(LibraryScope::of(K::LastImport)), "2 3");
  EXPECT_EQ(ids(LibraryScope::of(K::Favorites)), "2");
  EXPECT_EQ(ids(LibraryScope::of(K::Edited)), "3");
  EXPECT_EQ(ids(LibraryScope::of(K::Trash)), "6");
  EXPECT_EQ(ids(LibraryScope::folder("/a/b", true)), "1 2");
  EXPECT_EQ(ids(LibraryScope::folder("/a/b", false)), "1");
  // Wildcards and letter case in folder names match only themselves.
  EXPECT_EQ(ids(LibraryScope::folder("/Photos/Trip", true)), "4");
  EXPECT_EQ(ids(LibraryScope::folder("/a/b_", true)), "7");
  // Read as a wildcard, the percent sign would let this folder take in /a/b/c and /a/b_/x.
  EXPECT_EQ(ids(LibraryScope::folder("/a/%", true)), "");
  EXPECT_EQ(ids(LibraryScope::folder("/a/b%", true)), "");
  EXPECT_EQ(ids(LibraryScope::date("2024")), "1 2");
  EXPECT_EQ(ids(LibraryScope::date("2024-05")), "1 2");
  EXPECT_EQ(ids(LibraryScope::date("2024-05-03")), "1");
  // Photos 3 and 7 never had a day set and photo 5 holds an empty one; the empty date selects both
  // forms.
  EXPECT_EQ(ids(LibraryScope::date("")), "3 5 7");
  // Photo 2 has a face of the same person, but it is hidden and does not count.
  EXPECT_EQ(ids(LibraryScope::person(1)), "1");
  EXPECT_EQ(ids(LibraryScope::album(1)), "4");
  EXPECT_EQ(ids(LibraryScope::album(99)), "");

  // On this day: today's month and day in any year.
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char today[48];
  // The month counts from 0 in tm, hence the + 1. The year 1999 shows that only month and day are
  // compared, and the date is taken in UTC.
  std::snprintf(today, sizeof today, "1999-%02d-%02d", tm.tm_mon + 1, tm.tm_mday);
  test::sqlite(file, std::string("UPDATE photo SET day = '") + today + "' WHERE id = 7");
  EXPECT_EQ(ids(LibraryScope::of(K::OnThisDay)), "7");

  auto c = cat->counts();
  ASSERT_TRUE(c);
  // The first three numbers agree with the sizes of the All, Recent and LastImport lists above, so
  // counts and scopes must treat trashed photos alike.
  EXPECT_EQ(*c, (LibraryCounts{6, 5, 2, 1, 1, 1, 1}));
  auto f = cat->folders();
  ASSERT_TRUE(f);
  // Each folder counts only the untrashed photos directly in it: /a/b has 1, without photo 2 below
  // it or trashed photo 6. The order goes by character code, so capitals come first and /a/b_/x
  // precedes /a/bc.
  EXPECT_EQ(*f, (std::vector<FolderCount>{{"/Photos/Trip", "Trip", 1},
                                          {"/a/b", "b", 1},
                                          {"/a/b/c", "c", 1},
                                          {"/a/b_/x", "x", 1},
                                          {"/a/bc", "bc", 1},
                                          {"/photos/trip/day1", "day1", 1}}));
}

TEST_F(QueryTest, FiltersAndFreeText) {
  add(1,
      "name = 'sea.jpg', camera = 'Nikon', rating = 3, flag = 'pick', label = 'red', iso = 100, "
      "aperture = 2.8, focal = 35, day = '2024-05-03'",
      "sea.jpg nikon  travel");
  add(2, "name = 'ab.jpg', camera = 'Canon', rating = 0, iso = 800, lens = 'L'", "ab.jpg canon l ");
  // The name and the search text differ on purpose: y"z occurs only in the search text, so a hit
  // on it proves that the text index answered.
  add(3, "name = 'x\"y.jpg', camera = '', rating = 5, edited = 1", "x\"y\"z.jpg   ");
  add(4, "name = 'öl.png', camera = '', rating = 1", "öl.png   ");
  test::sqlite(file,
               "INSERT INTO keyword(id, name) VALUES (1, 'Travel'); INSERT INTO photo_keyword "
               "VALUES (1, 1);");
  // Every case starts from a fresh query, so no filter carries over to the next one.
  auto with = [](auto set) {
    PhotoQuery q;
    set(q);
    return q;
  };
  EXPECT_EQ(ids(with([](auto& q) { q.text = "  ab "; })), "2") << "short text: LIKE on name";
  EXPECT_EQ(ids(with([](auto& q) { q.text = "ik"; })), "1") << "short text: LIKE on camera";
  EXPECT_EQ(ids(with([](auto& q) { q.text = "trav"; })), "1") << "text index";
  EXPECT_EQ(ids(with([](auto& q) { q.text = "öl."; })), "4") << "three characters, four bytes";
  EXPECT_EQ(ids(with([](auto& q) { q.text = "y\"z"; })), "3") << "quotes stay one phrase";
  EXPECT_EQ(ids(with([](auto& q) { q.text = "   "; })), "1 2 3 4");
  // No row holds an underscore, so here it acts as the LIKE wildcard for one character, unlike in
  // the folder scopes.
  EXPECT_EQ(ids(with([](auto& q) { q.text = "_"; })), "1 2 3 4");
  EXPECT_EQ(ids(with([](auto& q) { q.min_rating = 3; })), "1 3");
  // The unrated filter wins over the minimum rating; applied together they would select nothing.
  EXPECT_EQ(ids(with([](auto& q) { q.min_rating = 3, q.unrated_only = true; })), "2");
  EXPECT_EQ(ids(with([](auto& q) { q.flag = PickFlag::Pick; })), "1");
  EXPECT_EQ(ids(with([](auto& q) { q.flag = PickFlag::None; })), "2 3 4");
  EXPECT_EQ(ids(with([](auto& q) { q.label = "red"; })), "1");
  EXPECT_EQ(ids(with([](auto& q) { q.edited_only = true; })), "3");
  EXPECT_EQ(ids(with([](auto& q) { q.camera = "Canon"; })), "2");
  EXPECT_EQ(ids(with([](auto& q) { q.lens = "L"; })), "2");
  EXPECT_EQ(ids(with([](auto& q) { q.keyword = "travel"; })), "1");
  EXPECT_EQ(ids(with([](auto& q) { q.day = "2024"; })), "1");
  // Photos 3 and 4 have no iso and drop out of any range.
  EXPECT_EQ(ids(with([](auto& q) { q.iso = Range{50, 400}; })), "1");
  EXPECT_EQ(ids(with([](auto& q) { q.iso = Range{400, 50}; })), "") << "ranges are not reordered";
  EXPECT_EQ(ids(with([](auto& q) { q.aperture = Range{2, 3}, q.focal = Range{30, 40}; })), "1");

  auto bounds = cat->exposure_bounds();
  EXPECT_EQ(bounds.iso, (Range{100, 800}));
  EXPECT_EQ(bounds.aperture, (Range{2.8, 2.8}));
  EXPECT_EQ(cat->distinct_values("SELECT DISTINCT camera FROM photo WHERE trashed = 0 AND camera "
                                 "!= '' ORDER BY camera"),
            (std::vector<std::string>{"Canon", "Nikon"}));
  // A statement that fails gives an empty list, not an error.
  EXPECT_TRUE(cat->distinct_values("SELECT nothing FROM nowhere").empty());
  EXPECT_TRUE(cat->distinct_values("SELECT name FROM photo WHERE id = ?1").empty());
}

TEST_F(QueryTest, SortAndStacks) {
  // Numbers in the sort key are padded with zeros, so a text comparison puts 2 before 10.
  add(1, "name_key = 'img_000000000010.jpg', taken = 10, rating = 2");
  add(2, "name_key = 'img_000000000002.jpg', taken = 30, rating = 2, stack = 3");
  // Its stack number is its own id, which makes photo 3 the top of the stack.
  add(3, "name_key = 'img_000000000003.jpg', taken = 40, rating = 5, stack = 3");
  add(4, "name_key = 'img_000000000004.jpg', taken = 20, stack = 3");
  add(5, "name_key = 'img_000000000005.jpg', stack = 3, trashed = 1");
  PhotoQuery q;
  q.expand_stacks = true;
  EXPECT_EQ(ids(q), "1 4 2 3");
  q.sort = PhotoSort::Name;
  EXPECT_EQ(ids(q), "2 3 4 1");
  q.sort = PhotoSort::Rating;
  q.descending = true;
  EXPECT_EQ(ids(q), "3 2 1 4") << "ties by id in the same direction";
  q.sort = PhotoSort::Taken;
  q.descending = false;
  q.expand_stacks = false;
  EXPECT_EQ(ids(q), "1 3") << "the top photo stands for its stack";
  test::sqlite(file, "UPDATE photo SET trashed = 1 WHERE id = 3");
  // Of the members left, photo 4 was taken at 20 and photo 2 at 30, so first means first in the
  // sort, not the lowest id.
  EXPECT_EQ(ids(q), "1 4") << "without its top photo a stack shows its first member";
  // Only photos 2 and 4 are counted; 3 and 5 are in the trash.
  EXPECT_EQ(cat->stack_size(3), 2);
}

}  // namespace
}  // namespace quenlory
