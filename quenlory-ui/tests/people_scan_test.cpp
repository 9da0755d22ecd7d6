// The face scan with tiny face models over red, green and blue photos, the
// people sections and the crop of a face.
#include <gtest/gtest.h>

#include "photo_fixtures.h"
#include "ui/screens/people/face_scan.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;
using test_photos::Folder;

// The third value of a person is the photo count. Named people are ordered by it, highest first;
// unnamed ones go to "unnamed" from two photos on, and those with one photo or none go to "once".
TEST(PeopleRules, SectionsAndFaceCrops) {
  const std::vector<PersonInfo> people = {{1, "", 4, 1},    {2, "Zoe", 2, 2}, {3, "", 1, 3},
                                          {4, "Ann", 2, 4}, {5, "Bo", 3, 5},  {6, "", 0, {}}};
  const auto s = people_ui::sections(people);
  ASSERT_EQ(s.named.size(), 3u);
  EXPECT_EQ(s.named[0].name, "Bo");
  EXPECT_EQ(s.named[1].name, "Ann");  // ties by name
  ASSERT_EQ(s.unnamed.size(), 1u);
  EXPECT_EQ(s.unnamed[0].id, 1);
  ASSERT_EQ(s.once.size(), 2u);

  // Boxes and results are fractions of the picture, but the crop is square in pixels: 1.4 times
  // the longer side of the box. The corner case has a box of 20 by 15 pixels, so the side is 28;
  // centred it would span 176 to 204 across, so it moves to 172 to 200, which is 0.86 to 1.0.
  struct Case {
    std::array<float, 4> box;
    uint32_t w, h;
    std::array<float, 4> uv;
  } cases[] = {
      {{0.4f, 0.4f, 0.2f, 0.2f}, 100, 100, {0.36f, 0.36f, 0.64f, 0.64f}},
      {{0.0f, 0.0f, 0.2f, 0.2f}, 100, 100, {0.0f, 0.0f, 0.28f, 0.28f}},     // shifted inward
      {{0.9f, 0.85f, 0.1f, 0.15f}, 200, 100, {0.86f, 0.72f, 1.0f, 1.0f}},   // corner
      {{0.5f, 0.5f, 0.0f, 0.0f}, 100, 50, {0.495f, 0.49f, 0.505f, 0.51f}},  // one pixel
      {{0.0f, 0.0f, 2.0f, 2.0f}, 80, 40, {0.5f, 0.0f, 1.0f, 1.0f}},         // at most the picture
  };
  for (const Case& c : cases) {
    const auto uv = people_ui::square_face_uv(c.box, c.w, c.h);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(uv[i], c.uv[i], 1e-5) << c.box[0] << " " << i;
  }
}

// The folder is declared before the app, so the app is destroyed first and the directory under its
// catalog goes last.
struct People {
  Folder folder{"people"};
  QuenloryApp app;
  People() {
    const auto files = test_photos::people_photos(folder.dir);
    app = test_photos::app_on(folder.dir, files);
  }
  // False means that no scan started or that it did not end in time. True means only that it
  // ended; a failed scan also returns true, so callers check the status.
  bool scan() {
    people_ui::start_face_scan(app);
    if (!app.face_rx) return false;
    return test_photos::wait_for([&] { return people_ui::poll_face_scan(app); });
  }
};

TEST(FaceScan, GroupsColoursIntoPeopleAndActsInTheCatalog) {
  People p;
  const fs::path db = p.app.catalog->path;
  people_ui::reload_people(p.app);
  EXPECT_TRUE(p.app.people->empty());
  people_ui::start_face_scan(p.app);  // grouping is off
  EXPECT_FALSE(p.app.face_rx);

  people_ui::turn_grouping_on(p.app);
  EXPECT_EQ(test_photos::sqlite(db, "SELECT value FROM meta WHERE key = 'people'"), "1\n");
  people_ui::start_face_scan(p.app);  // no models: the prompt, no scan
  EXPECT_FALSE(p.app.face_rx);
  ASSERT_TRUE(p.app.model_prompt);
  EXPECT_EQ(p.app.model_prompt->text, "Grouping people");
  p.app.model_prompt.reset();

  // The scan finds its models by these file names in models_dir, so both must exist before it
  // starts.
  ASSERT_TRUE(test_photos::make_model("face_detect", p.app.models_dir / "face-detect.onnx"));
  ASSERT_TRUE(test_photos::make_model("face_embed", p.app.models_dir / "face-embed.onnx"));
  ASSERT_TRUE(p.scan());
  EXPECT_EQ(p.app.status, "Looked for faces in 8 photos");
  EXPECT_EQ(test_photos::sqlite(db, "SELECT COUNT(DISTINCT photo) FROM face"), "8\n");
  const auto s = people_ui::sections(*p.app.people);
  EXPECT_TRUE(s.named.empty());
  // The four red and three green photos form groups ordered by size; the single blue one lands in
  // "once".
  ASSERT_EQ(s.unnamed.size(), 2u);
  EXPECT_EQ(s.unnamed[0].photo_count, 4);
  EXPECT_EQ(s.unnamed[1].photo_count, 3);
  ASSERT_EQ(s.once.size(), 1u);

  // A second scan has nothing left to look at.
  ASSERT_TRUE(p.scan());
  EXPECT_EQ(p.app.status, "Looked for faces in 0 photos");

  // The spaces around the name are trimmed before it is stored.
  people_ui::name_person(p.app, s.unnamed[1].id, "  Grete ");
  EXPECT_EQ(test_photos::sqlite(
                db, "SELECT name FROM person WHERE id = " + std::to_string(s.unnamed[1].id)),
            "Grete\n");
  EXPECT_EQ(people_ui::sections(*p.app.people).named.size(), 1u);
  // Joining the blue group with Grete's leaves two of the three groups.
  people_ui::join_people(p.app, {s.once[0].id, s.unnamed[1].id});
  EXPECT_EQ(p.app.status, "2 groups became one person");
  EXPECT_EQ(p.app.people->size(), 2u);

  people_ui::show_person_photos(p.app, s.unnamed[0].id);
  EXPECT_EQ(p.app.screen, kLibrary);
  EXPECT_EQ(p.app.photos.size(), 4u);
}

TEST(FaceScan, ACatalogLockedElsewhereEndsTheScanWithItsErrorAndNoChange) {
  People p;
  people_ui::turn_grouping_on(p.app);
  ASSERT_TRUE(test_photos::make_model("face_detect", p.app.models_dir / "face-detect.onnx"));
  ASSERT_TRUE(test_photos::make_model("face_embed", p.app.models_dir / "face-embed.onnx"));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(p.app.catalog->path.c_str(), &other), SQLITE_OK);
  // IMMEDIATE takes the write lock at once. A plain BEGIN would lock nothing until its first
  // write, and the scan would succeed. The lock is held until the scan has ended.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_TRUE(p.scan());
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(p.app.status, "Looking for faces failed: sqlite error: database is locked");
  EXPECT_EQ(test_photos::sqlite(p.app.catalog->path, "SELECT COUNT(*) FROM face"), "0\n");
}

}  // namespace
}  // namespace quenlory
