// The recipe store: saves with and without a label, repaired recipes, the
// history window, snapshots, and saves that must change nothing.
#include <cmath>

#include "catalog_fixture.h"

namespace quenlory {
namespace {

class RecipesTest : public test::CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    q("INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added) VALUES (1, "
      "'/p/a.jpg', "
      "'a.jpg', 'a.jpg', 'jpg', '/p', 'image', 0)");
  }
  std::string marks() {
    return q("SELECT edited, edited_at IS NOT NULL, rev, recipe_rev FROM photo");
  }
};

Recipe edited_recipe() {
  Recipe r;
  r.edits.push_back(Edit::make("light", {}));
  return r;
}

TEST_F(RecipesTest, SavesMoveTheMarksTogether) {
  auto none = cat->get_recipe(1);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, Recipe::make_default());

  ASSERT_TRUE(cat->set_recipe(1, Recipe::make_default(), "Crop: reset"));
  EXPECT_EQ(marks(), "0|1|2|2");
  EXPECT_EQ(q("SELECT COUNT(*), typeof(json) FROM history"), "1|blob");

  const auto r = edited_recipe();
  ASSERT_TRUE(cat->set_recipe(1, r, std::nullopt));
  EXPECT_EQ(marks(), "1|1|3|3");
  EXPECT_EQ(q("SELECT COUNT(*) FROM history"), "1") << "no label, no history row";
  auto back = cat->get_recipe(1);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r);

  // The stored form is the repaired one; the caller's copy stays as it was.
  Recipe odd = r;
  odd.edits.push_back(Edit{"n000001", "no-such-tool", true, {}, std::nullopt});
  Layer layer;
  layer.opacity = 250;
  odd.layers.push_back(layer);
  ASSERT_TRUE(cat->set_recipe(1, odd, "Paste edits"));
  EXPECT_EQ(odd.edits.size(), 2u);
  auto repaired = cat->get_recipe(1);
  ASSERT_TRUE(repaired);
  EXPECT_EQ(repaired->edits.size(), 1u);
  EXPECT_EQ(repaired->layers.at(0).opacity, 100);

  auto h = cat->history(1);
  ASSERT_TRUE(h);
  ASSERT_EQ(h->size(), 2u);
  EXPECT_EQ((*h)[0].label, "Paste edits");
  EXPECT_EQ((*h)[0].recipe, *repaired);
  EXPECT_EQ((*h)[1].label, "Crop: reset");
}

TEST_F(RecipesTest, RecipesThatCannotBeStoredChangeNothing) {
  ASSERT_TRUE(cat->set_recipe(1, edited_recipe(), "Light"));
  const auto before = q("SELECT json FROM recipe") + marks() + q("SELECT COUNT(*) FROM history");

  // A layer position that is not a number cannot be written as JSON.
  Recipe bad = edited_recipe();
  Layer layer;
  layer.x = std::nanf("");
  bad.layers.push_back(layer);
  auto r = cat->set_recipe(1, bad, "Layer: move");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("io error: the recipe could not be written as JSON"))
      << r.error().text();
  EXPECT_FALSE(cat->save_snapshot(1, "Version 1", bad));

  // A photo that does not exist: the foreign key refuses the row.
  auto missing = cat->set_recipe(42, edited_recipe(), "Light");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CatalogError::Kind::Sql);

  // A failure after the first write rolls the whole save back.
  q("CREATE TRIGGER refuse BEFORE INSERT ON history BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  Recipe other;
  other.profile = Profile::Vivid;
  auto rolled = cat->set_recipe(1, other, "Profile");
  ASSERT_FALSE(rolled);
  EXPECT_EQ(rolled.error().text(), "sqlite error: refused");
  EXPECT_EQ(q("SELECT json FROM recipe") + marks() + q("SELECT COUNT(*) FROM history"), before);
  EXPECT_EQ(q("SELECT COUNT(*) FROM snapshot"), "0");
}

TEST_F(RecipesTest, HistoryWindowAndSnapshots) {
  for (int i = 0; i < 150; ++i) {
    Recipe r;
    r.edits.push_back(Edit::make("light", {}));
    ASSERT_TRUE(cat->set_recipe(1, r, "step " + std::to_string(i)));
  }
  // A history row whose bytes are not UTF-8 still reads, as the default recipe.
  q("UPDATE history SET json = X'FF7B7D' WHERE label = 'step 149'");
  auto h = cat->history(1);
  ASSERT_TRUE(h) << h.error().text();
  ASSERT_EQ(h->size(), 100u);
  EXPECT_EQ(h->front().label, "step 149");
  EXPECT_EQ(h->front().recipe, Recipe::make_default());
  EXPECT_EQ(h->back().label, "step 50");
  EXPECT_EQ(q("SELECT COUNT(*) FROM history"), "150");

  const auto rev = marks();
  auto a = cat->save_snapshot(1, "Version 1", edited_recipe());
  auto b = cat->save_snapshot(1, "Version 2", Recipe::make_default());
  ASSERT_TRUE(a && b);
  EXPECT_LT(*a, *b);
  EXPECT_EQ(marks(), rev);
  auto s = cat->snapshots(1);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->size(), 2u);
  EXPECT_EQ((*s)[0].name, "Version 2");
  EXPECT_EQ((*s)[1].recipe.edits.size(), 1u);
  auto none = cat->snapshots(7);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace quenlory
