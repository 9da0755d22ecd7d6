// Layer card actions, the tools' layer scope, placing a picture layer by
// its outline and making new layers.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/app/app.h"
#include "ui/kit/theme.h"
#include "ui/screens/develop/layer_card.h"
#include "ui/screens/develop/layer_place.h"
#include "ui/screens/develop/layers_ui.h"

namespace quenlory {
namespace {

using layers_ui::LayerAction;
using layers_ui::LayerActionKind;
using K = LayerActionKind;

// The middle layer gets its name "b" from the file stem of its path, so names() of a fresh list
// reads "abc". It starts without a mask, which the AddMask checks rely on.
std::vector<Layer> three() {
  std::vector<Layer> ls;
  ls.push_back(layer_place::new_layer(LayerKind::Photo, "a", std::nullopt));
  ls.push_back(layer_place::picture_layer("/p/b.png"));
  ls.push_back(layer_place::new_layer(LayerKind::Photo, "c", std::nullopt));
  return ls;
}

std::string names(const std::vector<Layer>& ls) {
  std::string s;
  for (const auto& l : ls) s += l.name;
  return s;
}

// A returned label means the list changed; nullopt means it was left as it was. Up is towards the
// end of the vector: MoveUp on index 0 turns "abc" into "bac", while on index 2, the last, it does
// nothing. Indices past the end (Delete 3, AddMask 5) are ignored, and Scope leaves the list alone
// because it concerns the tools.
TEST(LayerActions, ChangesAndLabels) {
  struct Case {
    LayerAction action;
    std::optional<std::string> label;
    std::string after;
  } cases[] = {
      {{K::Changed, 0, "Layer flip"}, "Layer flip", "abc"},
      {{K::MoveUp, 0, {}}, "Move layer up", "bac"},
      {{K::MoveUp, 2, {}}, std::nullopt, "abc"},
      {{K::MoveDown, 0, {}}, std::nullopt, "abc"},
      {{K::MoveDown, 2, {}}, "Move layer down", "acb"},
      {{K::Delete, 1, {}}, "Delete layer", "ac"},
      {{K::Delete, 3, {}}, std::nullopt, "abc"},
      {{K::AddMask, 5, {}}, std::nullopt, "abc"},
      {{K::Scope, 1, {}}, std::nullopt, "abc"},
  };
  for (const auto& c : cases) {
    // A fresh list for each case, since an applied action would shift the indices the next case
    // counts on.
    auto ls = three();
    EXPECT_EQ(layers_ui::apply_layer_action(ls, c.action), c.label) << int(c.action.kind);
    EXPECT_EQ(names(ls), c.after);
  }
  auto ls = three();
  EXPECT_EQ(layers_ui::apply_layer_action(ls, {K::AddMask, 1, {}}), "Add layer mask");
  EXPECT_EQ(ls[1].mask, Mask{});
  // The layer has its mask by now, so a second AddMask changes nothing and gives no label.
  EXPECT_EQ(layers_ui::apply_layer_action(ls, {K::AddMask, 1, {}}), std::nullopt);
}

// The scope is held as a layer id, not as a position, so moving layers or deleting another one
// keeps it. It is lost when the scoped layer itself is deleted, and an index past the end (7)
// keeps the current scope.
TEST(LayerActions, ScopeAndPlacingFollow) {
  auto ls = three();
  // The ids are taken in list order, so an action's index can be turned into an id even for the
  // layer it deletes.
  std::vector<std::string> ids{ls[0].id, ls[1].id, ls[2].id};
  std::optional<std::string> none;
  EXPECT_EQ(layers_ui::scope_after(ids, none, {K::Scope, 1, {}}), ids[1]);
  EXPECT_EQ(layers_ui::scope_after(ids, none, {K::Place, 2, {}}), ids[2]);
  EXPECT_EQ(layers_ui::scope_after(ids, ids[0], {K::Scope, 7, {}}), ids[0]);
  EXPECT_EQ(layers_ui::scope_after(ids, ids[1], {K::Delete, 1, {}}), none);
  EXPECT_EQ(layers_ui::scope_after(ids, ids[1], {K::Delete, 0, {}}), ids[1]);
  EXPECT_EQ(layers_ui::scope_after(ids, ids[1], {K::MoveUp, 1, {}}), ids[1]);
  // Placing follows the kind of the newly scoped layer: on for the picture at index 1, off for the
  // photo layer at index 0. Place on the picture flips the flag, and an index past the end
  // switches it off.
  EXPECT_TRUE(layers_ui::placing_after(ls, false, {K::Scope, 1, {}}));
  EXPECT_FALSE(layers_ui::placing_after(ls, true, {K::Scope, 0, {}}));
  EXPECT_TRUE(layers_ui::placing_after(ls, false, {K::Place, 1, {}}));
  EXPECT_FALSE(layers_ui::placing_after(ls, true, {K::Place, 1, {}}));
  EXPECT_FALSE(layers_ui::placing_after(ls, true, {K::Place, 9, {}}));
  EXPECT_TRUE(layers_ui::placing_after(ls, true, {K::Delete, 0, {}}));
}

TEST(LayerSliders, ShownValuesAndStoredFields) {
  Layer l = layer_place::picture_layer("/p/logo.png");
  struct Case {
    const char* label;
    double shown_new;  // what a new picture layer's slider shows
    double set;
    // A pointer to member lets one loop check a different field of the layer for each slider.
    float Layer::*field;
    float stored;
    const char* undo;
  } cases[] = {
      {"Scale", 50, 200, &Layer::scale, 2.0f, "Layer scale"},
      {"Rotation", 0, -45, &Layer::rotate, -45.0f, "Layer rotation"},
      {"X", 50, -50, &Layer::x, -0.5f, "Layer position"},
      {"Y", 50, 150, &Layer::y, 1.5f, "Layer position"},
  };
  // The loop walks both tables by the same index, so their lengths must agree first, and the cases
  // must stand in slider order.
  ASSERT_EQ(layers_ui::kPictureSliders.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& s = layers_ui::kPictureSliders[i];
    const Case& c = cases[i];
    EXPECT_STREQ(s.label, c.label);
    EXPECT_STREQ(s.undo, c.undo);
    // Scale, X and Y are shown in percent of the stored value, so a stored 0.5 reads 50 and
    // setting 200 stores 2.0; rotation passes through unscaled. One layer serves the whole loop
    // because a case reads its field before writing it.
    EXPECT_EQ(layers_ui::slider_value(l, s), c.shown_new) << c.label;
    EXPECT_EQ(s.def, c.shown_new) << c.label;
    layers_ui::set_from_slider(l, s, c.set);
    EXPECT_FLOAT_EQ(l.*c.field, c.stored) << c.label;
    EXPECT_NEAR(layers_ui::slider_value(l, s), c.set, 1e-4) << c.label;
  }
}

TEST(LayerSliders, BlendNamesInValueOrder) {
  EXPECT_EQ(layers_ui::blend_name(Blend::Normal), "Normal");
  EXPECT_EQ(layers_ui::blend_name(Blend::SoftLight), "Soft light");
  EXPECT_EQ(layers_ui::blend_name(Blend::Luminosity), "Luminosity");
  // The index is cast straight to Blend, so the order of the names must match the values of the
  // enum. Inserting a blend mode in one place alone would shift the later names.
  for (size_t i = 0; i < layers_ui::kBlendNames.size(); ++i) {
    // Each shown name is the recipe's text with a capital first letter.
    std::string shown(layers_ui::kBlendNames[i]);
    shown[0] = char(std::tolower(shown[0]));
    EXPECT_EQ(shown, blend_to_str(Blend(i)));
  }
}

// Only the last extension is dropped, and a leading dot does not start one, so ".hidden" stays
// whole. A path without a file name, or a name that is not valid UTF-8, falls back to "Picture".
TEST(PictureLayer, NamedAfterTheStem) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {{"/a/beach.final.png", "beach.final"},
               {"/a/.hidden", ".hidden"},
               {"/a/noext", "noext"},
               {"/a/", "Picture"},
               {"/a/bad\xff.png", "Picture"}};
  for (const auto& c : cases) {
    auto l = layer_place::picture_layer(c.path);
    EXPECT_EQ(l.name, c.name) << c.path;
    EXPECT_EQ(l.kind, LayerKind::Image);
    EXPECT_FLOAT_EQ(l.scale, 0.5f);
    ASSERT_TRUE(l.asset);
  }
  auto l = layer_place::picture_layer("/a/x.png");
  EXPECT_EQ(*l.asset, "/a/x.png");
  EXPECT_EQ(l.id.size(), 7u);
  EXPECT_EQ(l.id[0], 'n');
  // A plain layer starts at full scale, unlike the 0.5 of a picture layer.
  EXPECT_FLOAT_EQ(layer_place::new_layer(LayerKind::Photo, "p", {}).scale, 1.0f);
}

// A 200 x 100 picture at scale 0.5 on a 400 x 400 photo at (100, 50):
// fit 2 x 0.5, so 200 x 100 points around (300, 250).
struct Placing : ::testing::Test {
  layer_place::PhotoRect r{100, 50, 400, 400};
  Layer layer = layer_place::picture_layer("/p/x.png");
  int8_t grab(float x, float y) { return layer_place::grab_at(layer, r, 200, 100, x, y); }
};

// The outline spans x 200 to 400 and y 200 to 300. (205, 205) is close enough to a corner to count
// as one, and the knob is hit 76 points above the centre, outside the outline.
TEST_F(Placing, GrabKinds) {
  EXPECT_EQ(grab(300, 250), layer_place::kBody);
  EXPECT_EQ(grab(205, 205), layer_place::kCorner);
  EXPECT_EQ(grab(300, 174), layer_place::kKnob);
  EXPECT_EQ(grab(450, 250), layer_place::kNothing);
  // Turned a quarter: the knob sits right of the centre, the body upright.
  layer.rotate = 90;
  EXPECT_EQ(grab(376, 250), layer_place::kKnob);
  EXPECT_EQ(grab(350, 150), layer_place::kCorner);
  // The turned outline spans x 250 to 350 and y 150 to 350, so this point is now inside, though it
  // lay below the unturned one.
  EXPECT_EQ(grab(300, 330), layer_place::kBody);
  EXPECT_EQ(grab(200, 250), layer_place::kNothing);
}

TEST_F(Placing, DragStepsAndTheirLimits) {
  // A body drag adds the way moved as a share of the photo: 4700 / 400 + 0.5 is 12.25, held at the
  // limit 1.5.
  layer_place::apply_drag(layer, layer_place::kBody, r, 300, 250, 5000, 250);
  EXPECT_FLOAT_EQ(layer.x, 1.5f);
  // Back to the middle, because the corner and knob steps below measure from a centre at (300,
  // 250).
  layer.x = 0.5f;
  // A corner drag scales by the ratio of the distances to the centre. Ending on the centre makes
  // that 0, so the scale stops at its lower limit 0.02.
  layer_place::apply_drag(layer, layer_place::kCorner, r, 400, 300, 300, 250);
  EXPECT_FLOAT_EQ(layer.scale, 0.02f);
  layer_place::apply_drag(layer, layer_place::kCorner, r, 301, 250, 9000, 250);
  EXPECT_FLOAT_EQ(layer.scale, 0.02f);  // pressed within 1 point of the centre
  // From 10 to 8700 points is a factor of 870, and 0.02 x 870 = 17.4 is held at 4.
  layer_place::apply_drag(layer, layer_place::kCorner, r, 310, 250, 9000, 250);
  EXPECT_FLOAT_EQ(layer.scale, 4.0f);
  layer.rotate = 170;
  layer_place::apply_drag(layer, layer_place::kKnob, r, 400, 250, 300, 350);  // +90
  // 170 + 90 = 260 is wrapped by a full turn to -100. The next case shows that exactly 180 stays
  // positive.
  EXPECT_NEAR(layer.rotate, -100, 1e-3);
  layer.rotate = 90;
  layer_place::apply_drag(layer, layer_place::kKnob, r, 400, 250, 300, 350);
  EXPECT_NEAR(layer.rotate, 180, 1e-3);
  auto before = layer;
  layer_place::apply_drag(layer, layer_place::kNothing, r, 300, 250, 350, 300);
  EXPECT_EQ(layer, before);
}

// A click on a card's free space scopes the tools to its layer; a card
// already scoped shows its note and asks for nothing.
TEST(LayerCard, AClickOnTheCardScopesTheTools) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().DisplaySize = ImVec2(400, 500);
  theme::install_fonts(ctx);
  QuenloryApp app;
  app.recipe.layers = three();
  std::optional<LayerAction> got;
  // Plays one click over four frames: pointer away, hovering, pressed, released. ImGui needs the
  // press and the release on the same item, and the hover frame lets it find that item first. The
  // last action the card returned is kept, whichever frame it came from.
  const auto frames = [&](ImVec2 at) {
    got.reset();
    for (int frame = 0; frame < 4; ++frame) {
      ImGuiIO& io = ImGui::GetIO();
      io.DeltaTime = 1.0f / 60.0f;
      io.MousePos = frame ? at : ImVec2(-FLT_MAX, -FLT_MAX);
      io.MouseDown[0] = frame == 2;
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(300, 500));
      ImGui::Begin("Layers");
      // A fixed corner for the card, so the absolute click positions below keep hitting the same
      // parts of it.
      ImGui::SetCursorScreenPos(ImVec2(20, 40));
      if (auto a = layers_ui::layer_card(app, 1, theme::dark_palette())) got = a;
      ImGui::End();
      ImGui::EndFrame();
    }
  };
  const ImVec2 free_space(150, 56);  // right of the name, left of the icons
  frames(free_space);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->kind, K::Scope);
  EXPECT_EQ(got->index, 1u);
  frames(ImVec2(20 + 8 + 12, 40 + 6 + 9));  // the switch: its own step, not the scope
  ASSERT_TRUE(got);
  EXPECT_EQ(got->kind, K::Changed);
  EXPECT_EQ(got->label, "Layer toggle");
  EXPECT_FALSE(app.recipe.layers[1].enabled);
  // The card compares ids, so storing this layer's id is what marks it as scoped for the last
  // click.
  app.develop.tools_layer = app.recipe.layers[1].id;
  frames(free_space);
  EXPECT_FALSE(got);
  ImGui::DestroyContext(ctx);
}

}  // namespace
}  // namespace quenlory
