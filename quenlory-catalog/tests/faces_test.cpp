// Faces, people and embeddings on an imported catalog: the stored box, the
// scan mark, grouping at the 0.45 threshold, merging and the people list.
#include <cmath>

#include "library_fixture.h"

namespace quenlory {
namespace {

// Each test starts from a catalog holding f1.jpg to f6.jpg. Their ids follow the import order, so
// the tests use the literal ids 1 to 6 for photos.
class FacesTest : public test::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    std::vector<std::filesystem::path> files;
    for (int i = 1; i <= 6; ++i) files.push_back(picture("f" + std::to_string(i) + ".jpg"));
    // A fatal check, since a missing photo would shift or remove the ids that the tests rely on.
    ASSERT_EQ(import(files).size(), 6u);
  }
  static NewFace face(std::vector<float> v, std::array<float, 4> box = {0.1f, 0.1f, 0.2f, 0.2f}) {
    return NewFace{box, std::move(v)};
  }
  std::string persons() { return q("SELECT id, photo, person FROM face ORDER BY id"); }
};

TEST_F(FacesTest, SavedFacesAndTheScanMark) {
  EXPECT_EQ(cat->photos_to_scan_for_faces().size(), 6u);
  EXPECT_EQ(cat->photos_to_scan_for_faces().front().first, 6);
  // A scan that finds no face must still be saved, or photo 6 would be offered for scanning again.
  auto none = cat->save_faces(6, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(q("SELECT model, rev, hex(vector) FROM embedding WHERE photo = 6"),
            "faces-yunet-sface|1|00000000");
  // Photo 6 is scanned, 5 is in the trash and 4 is a video, which leaves 3, 2 and 1 with the
  // highest id in front.
  q("UPDATE photo SET trashed = 1 WHERE id = 5; UPDATE photo SET kind = 'video' WHERE id = 4");
  auto scan = cat->photos_to_scan_for_faces();
  ASSERT_EQ(scan.size(), 3u);
  EXPECT_EQ(scan.front().first, 3);
  EXPECT_EQ(scan.front().second, (photos / "f3.jpg").string());

  // Coordinates are stored rounded to five decimals, so 0.123456 becomes 0.12346, and NaN becomes
  // null. Two floats of four bytes make a vector of 8 bytes.
  auto ids = cat->save_faces(
      1, {face({1, 0}, {0.123456f, 0.2f, 0.31f, 0.4f}), face({0, 1}, {NAN, 0.5f, 0.5f, 0.5f})});
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->size(), 2u);
  EXPECT_EQ(q("SELECT box, length(vector) FROM face ORDER BY id"),
            "[0.12346,0.2,0.31,0.4]|8\n[null,0.5,0.5,0.5]|8");
  // The mark holds the number of faces as a little-endian float: bytes 00 00 00 40 are 2.0, while
  // photo 6 got 0.0.
  EXPECT_EQ(q("SELECT hex(vector) FROM embedding WHERE photo = 1"), "00000040");
  // Saving again replaces the faces.
  ASSERT_TRUE(cat->save_faces(1, {face({1, 0})}));
  EXPECT_EQ(q("SELECT COUNT(*) FROM face"), "1");
}

TEST_F(FacesTest, GroupingThresholdsAndOrder) {
  // Completes a unit vector whose dot product with {1, 0} is 0.45, the threshold itself.
  const float y = std::sqrt(1.0f - 0.45f * 0.45f);
  ASSERT_TRUE(cat->save_faces(1, {face({1, 0})}));                           // 1
  ASSERT_TRUE(cat->save_faces(2, {face({0.45f, y})}));                       // 2: exactly 0.45
  ASSERT_TRUE(cat->save_faces(3, {face({1, 0}), face({0.999f, 0.0447f})}));  // 3, 4: one photo
  ASSERT_TRUE(cat->save_faces(4, {face({1, 0, 0})}));                        // 5: other length
  ASSERT_TRUE(cat->save_faces(5, {face({1, 0})}));                           // 6
  auto n = cat->group_faces();
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(*n, 6u);
  // Face 2 at exactly 0.45 starts its own person. Face 4 is closest to person 1, but face 3 of the
  // same photo is already there, so it goes to person 2 with about 0.45 + 0.04 = 0.49. Face 5 has
  // another vector length and matches nobody.
  EXPECT_EQ(persons(), "1|1|1\n2|2|2\n3|3|1\n4|3|2\n5|4|3\n6|5|1");
  EXPECT_EQ(*cat->group_faces(), 0u) << "assignments are never changed";

  // Faces that already have a person form the groups of a later run.
  ASSERT_TRUE(cat->save_faces(6, {face({0.46f, std::sqrt(1.0f - 0.46f * 0.46f)})}));
  ASSERT_TRUE(cat->group_faces());
  // The new face reaches 0.46 with person 1, enough to join, but it is far closer to person 2, and
  // the best match wins.
  EXPECT_EQ(q("SELECT person FROM face WHERE photo = 6"), "2");
}

TEST_F(FacesTest, MergePeopleAndThePeopleList) {
  q("INSERT INTO person(id, name) VALUES (3, 'Ann'), (7, ''), (8, ''), (9, 'Bo'), (10, '');");
  auto add = [&](int photo, int person) {
    q("INSERT INTO face(photo, person, box) VALUES (" + std::to_string(photo) + ", " +
      std::to_string(person) + ", '[0,0,0.5,0.5]')");
  };
  for (int p = 1; p <= 5; ++p) add(p, 10);
  add(1, 7), add(2, 7), add(3, 7);
  add(4, 9), add(5, 9), add(6, 9);
  add(1, 8), add(2, 8);
  add(6, 3);
  // The largest box of person 8, hidden by the next statement through its highest id. It must
  // neither raise the count of 8 from 2 to 3 nor become the cover.
  q("INSERT INTO face(photo, person, box) VALUES (6, 8, '[0,0,0.9,0.9]')");
  q("UPDATE face SET hidden = 1 WHERE id = (SELECT MAX(id) FROM face)");
  std::string list;
  for (const auto& p : cat->people())
    list += std::to_string(p.id) + ":" + std::to_string(p.photo_count) + ":" +
            std::to_string(*p.first_photo) + " ";
  EXPECT_EQ(list, "10:5:1 9:3:4 7:3:1 8:2:1 3:1:6 ");

  EXPECT_EQ(cat->person_cover(8)->photo, 1) << "a hidden face is no cover";
  q("UPDATE face SET box = '[0,0,0.9,null]' WHERE person = 3");
  EXPECT_EQ(cat->person_cover(3), std::nullopt);
  EXPECT_EQ(cat->person_cover(99), std::nullopt);

  // Merging fewer than two people succeeds without a survivor.
  EXPECT_EQ(*cat->merge_people({7}), std::nullopt);
  // The named person survives although 7 is listed first and has more faces; its three faces join
  // the one of 3.
  EXPECT_EQ(*cat->merge_people({7, 3}), 3);
  EXPECT_EQ(q("SELECT COUNT(*) FROM person WHERE id = 7"), "0");
  EXPECT_EQ(q("SELECT COUNT(*) FROM face WHERE person = 3"), "4");
  EXPECT_EQ(*cat->merge_people({10, 8}), 10);
  EXPECT_EQ(q("SELECT id FROM person ORDER BY id"), "3\n9\n10");

  EXPECT_FALSE(cat->people_grouping());
  q("INSERT INTO meta(key, value) VALUES ('people', '1')");
  EXPECT_TRUE(cat->people_grouping());
}

TEST_F(FacesTest, Embeddings) {
  ASSERT_TRUE(cat->store_embedding(1, "clip-vit-b32", {0.5f, -1.0f}));
  ASSERT_TRUE(cat->store_embedding(1, "clip-vit-b32", {0.25f}));
  // Six bytes: one little-endian float 1.0 and two left over, which the loader drops.
  q("INSERT INTO embedding(photo, model, rev, vector) VALUES (2, 'clip-vit-b32', 1, "
    "X'0000803F0000')");
  auto all = cat->load_embeddings("clip-vit-b32");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], (std::pair<std::int64_t, std::vector<float>>{1, {0.25f}}));
  EXPECT_EQ(all[1], (std::pair<std::int64_t, std::vector<float>>{2, {1.0f}}));
  EXPECT_TRUE(cat->load_embeddings("other").empty());
  EXPECT_FALSE(cat->store_embedding(99, "clip-vit-b32", {1.0f}));
}

}  // namespace
}  // namespace quenlory
