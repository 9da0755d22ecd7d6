// The record of files picked in the program's dialogs, read back through a
// second handle and with sqlite3, and a broken record read as none.
#include <gtest/gtest.h>

#include "catalog_fixture.h"

namespace quenlory {
namespace {

using test::CatalogTest;
using Kind = Catalog::PickedKind;

// Records picked files through one handle and reads them back through another, or directly from
// the meta table. All kinds share one JSON value under the key picked, with a list for each kind,
// so recording one kind must keep the others. Damaged content must never make reading fail.
class PickedFilesTest : public CatalogTest {};

TEST_F(PickedFilesTest, KeptOncePerKindAndSeenByOtherHandles) {
  EXPECT_TRUE(cat->picked_files().pictures.empty());
  ASSERT_TRUE(cat->record_picked_file(Kind::Picture, "/pics/logo.png"));
  // The same path again adds no second entry, and the order of first picking is kept.
  ASSERT_TRUE(cat->record_picked_file(Kind::Picture, "/pics/logo.png"));
  ASSERT_TRUE(cat->record_picked_file(Kind::Profile, "/p/cam 1.dcp"));
  ASSERT_TRUE(cat->record_picked_file(Kind::Picture, "/pics/o'brien.jpg"));
  ASSERT_TRUE(cat->record_picked_file(Kind::Lut, "/l/warm.cube"));
  ASSERT_TRUE(cat->record_picked_file(Kind::Sky, "/s/dusk.jpg"));
  auto other = Catalog::open(file);
  ASSERT_TRUE(other);
  auto picked = other->picked_files();
  EXPECT_EQ(picked.pictures,
            (std::vector<std::filesystem::path>{"/pics/logo.png", "/pics/o'brien.jpg"}));
  EXPECT_EQ(picked.profiles, (std::vector<std::filesystem::path>{"/p/cam 1.dcp"}));
  EXPECT_EQ(picked.luts, (std::vector<std::filesystem::path>{"/l/warm.cube"}));
  EXPECT_EQ(picked.skies, (std::vector<std::filesystem::path>{"/s/dusk.jpg"}));
  EXPECT_EQ(q("SELECT json_extract(value, '$.skies[0]') FROM meta WHERE key = 'picked'"),
            "/s/dusk.jpg");
  EXPECT_EQ(q("SELECT COUNT(*) FROM meta WHERE key = 'picked'"), "1");
}

TEST_F(PickedFilesTest, BrokenRecordReadsAsNone) {
  // The JSON breaks off in the middle, so nothing of it is used.
  q("INSERT OR REPLACE INTO meta(key, value) VALUES ('picked', '{\"pictures\": [1, \"\", ')");
  EXPECT_TRUE(cat->picked_files().pictures.empty());
  // This one parses; the number is skipped and the path beside it is kept.
  q("INSERT OR REPLACE INTO meta(key, value) VALUES ('picked', '{\"pictures\": [1, \"/a.png\"]}')");
  EXPECT_EQ(cat->picked_files().pictures, (std::vector<std::filesystem::path>{"/a.png"}));
  ASSERT_TRUE(cat->record_picked_file(Kind::Profile, "/b.dcp"));
  // Recording a profile rewrites the shared value, and the picture must survive that.
  EXPECT_EQ(cat->picked_files().pictures.size(), 1u);
}

}  // namespace
}  // namespace quenlory
