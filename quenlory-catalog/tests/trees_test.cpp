// Folder and date trees: the pure builders on the sidebar's cases, and both
// trees read from a catalog imported from ImageMagick pictures.
#include "catalog/trees.h"
#include "library_fixture.h"

namespace quenlory {
namespace {

using Pairs = std::vector<std::pair<std::string, std::int64_t>>;

// "path(count)[children]" for a compact comparison.
std::string show(const std::vector<FolderTree>& nodes) {
  // Siblings are joined by spaces and children follow in brackets, so one string fixes the order,
  // the nesting and the counts together. The name is shown beside the path because it is a
  // separate field.
  std::string out;
  for (const auto& n : nodes) {
    if (!out.empty()) out += " ";
    out += n.path + "=" + n.name + "(" + std::to_string(n.count) + ")";
    if (!n.children.empty()) out += "[" + show(n.children) + "]";
  }
  return out;
}

std::string show(const std::vector<DateNode>& nodes) {
  std::string out;
  for (const auto& n : nodes) {
    if (!out.empty()) out += " ";
    out += n.key + "=" + n.label + "(" + std::to_string(n.count) + ")";
    if (!n.children.empty()) out += "[" + show(n.children) + "]";
  }
  return out;
}

TEST(Trees, FolderTreeCases) {
  struct Case {
    std::vector<std::string> roots;
    Pairs folders;
    const char* expected;
  };
  // Counts include the folders below: 2 + 1 + 3 gives 6 for /Photos. With nested roots the deeper
  // one takes the folder, and the empty outer one is not shown. "/Photo" does not cover "/Photos",
  // since whole path parts must match. Siblings sort without regard to case, and "A" comes before
  // "a".
  const Case cases[] = {
      {{"/Photos"},
       {{"/Photos", 2}, {"/Photos/2024", 1}, {"/Photos/2024/Trip", 3}},
       "/Photos=Photos(6)[/Photos/2024=2024(4)[/Photos/2024/Trip=Trip(3)]]"},
      {{"/Photos", "/Photos/2024"},
       {{"/Photos/2024/Trip", 1}},
       "/Photos/2024=2024(1)[/Photos/2024/Trip=Trip(1)]"},
      {{"/Photos//"}, {{"/Photos/x", 1}}, "/Photos=Photos(1)[/Photos/x=x(1)]"},
      {{"/Photo"}, {{"/Photos", 1}}, "/Photos=Photos(1)"},
      {{}, {{"/Volumes/Card/DCIM", 5}}, "/Volumes/Card/DCIM=DCIM(5)"},
      {{"/r"},
       {{"/r/b", 1}, {"/r/A", 1}, {"/r/a", 1}, {"/r/\u00c9", 1}},
       "/r=r(4)[/r/A=A(1) /r/a=a(1) /r/b=b(1) /r/\u00c9=\u00c9(1)]"},
      {{"/r"}, {{"/r//x", 1}}, "/r=r(1)[/r/x=x(1)]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(tree::build_folder_tree(c.roots, c.folders)), c.expected) << c.expected;
  }
}

TEST(Trees, DateTreeCases) {
  // Years, months and days run from newest to oldest, and each level adds up its children: 2 + 1
  // gives 3 for May and for 2024.
  EXPECT_EQ(show(tree::build_date_tree({{"2024-05-03", 2}, {"2024-05-01", 1}, {"2023-12-31", 4}})),
            "2024=2024(3)[2024-05=May(3)[2024-05-03=May 3(2) 2024-05-01=May 1(1)]] "
            "2023=2023(4)[2023-12=December(4)[2023-12-31=Dec 31(4)]]");
  // Odd dates keep their own text as the key, while the label uses the nearest valid value: month
  // 13 shows as December, "x1" as January, and a missing day as 1. The two entries with a count of
  // 9 are dropped, so the year stays at 3.
  EXPECT_EQ(show(tree::build_date_tree({{"2024-05", 1},
                                        {"2024-13-02", 1},
                                        {"2024-x1-02", 1},
                                        {"2024-1", 9},
                                        {"202\u00e9-05-01", 9}})),
            "2024=2024(3)[2024-05=May(1)[2024-05=May 1(1)] 2024-13=December(1)[2024-13-02=Dec "
            "2(1)] 2024-x1=January(1)[2024-x1-02=Jan 2(1)]]");
  EXPECT_TRUE(tree::build_date_tree({}).empty());
}

class TreesTest : public test::LibraryTest {};

TEST_F(TreesTest, TreesFromTheCatalogLeaveTheTrashOut) {
  const auto a = picture("2024/a.jpg");
  const auto b = picture("2024/Trip/b.jpg");
  const auto c = picture("c.jpg");
  const auto d = picture("2024/Trip/d.jpg");
  // The dates must be in the pictures before import, since that is where the days come from. The
  // overwrite option stops exiftool from leaving backup copies in the folder.
  test::run("exiftool -q -overwrite_original -DateTimeOriginal='2024:05:03 10:00:00' " +
            test::sh_quote(a.string()) + " " + test::sh_quote(b.string()));
  test::run("exiftool -q -overwrite_original -DateTimeOriginal='2023:12:31 23:00:00' " +
            test::sh_quote(c.string()));
  const auto ids = import({a, b, c, d});
  ASSERT_EQ(ids.size(), 4u);
  // The root is stored with a trailing slash, yet the tree must show the path without it.
  q("INSERT INTO root(path) VALUES ('" + photos.string() + "/')");
  ASSERT_TRUE(cat->set_trashed({4}, true));
  ASSERT_TRUE(cat->create_virtual_copy(3));

  auto folders = cat->folder_tree();
  ASSERT_TRUE(folders) << folders.error().text();
  const auto p = photos.string();
  // The total of 4 is a, b, c and the virtual copy of c; the trashed d is missing from Trip.
  EXPECT_EQ(show(*folders), p + "=photos(4)[" + p + "/2024=2024(2)[" + p + "/2024/Trip=Trip(1)]]");

  auto days = cat->day_counts();
  ASSERT_TRUE(days);
  EXPECT_EQ(days->days, (Pairs{{"2024-05-03", 2}, {"2023-12-31", 2}}));
  EXPECT_EQ(days->undated, 0);
  // An empty day counts as undated instead of forming a node of its own.
  q("UPDATE photo SET day = '' WHERE id = 1");
  EXPECT_EQ(cat->day_counts()->undated, 1);
}

}  // namespace
}  // namespace quenlory
