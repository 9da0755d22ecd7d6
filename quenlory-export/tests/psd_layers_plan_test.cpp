// The file layers planned from a recipe's layer stack: which layers take
// part, what each one renders, and its name, opacity, blend and mask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/psd_layers.h"

using quenlory::Blend;
using quenlory::Layer;
using quenlory::LayerKind;
using quenlory::Mask;
using quenlory::MaskNode;
using quenlory::MaskShape;
using quenlory::Recipe;
using quenlory::psd_layers::plan;
using quenlory::psd_layers::PsdLayerPlan;

namespace {

// Only an Image layer gets an asset; a Photo layer works on the picture below it and needs none.
Layer layer(std::string id, LayerKind kind, std::string name = "L") {
  Layer l;
  l.id = std::move(id);
  l.name = std::move(name);
  l.kind = kind;
  if (kind == LayerKind::Image) l.asset = "picture.png";
  return l;
}

Layer disabled(Layer l) {
  l.enabled = false;
  return l;
}

Layer with_opacity(Layer l, float opacity, Blend blend = Blend::Normal) {
  l.opacity = opacity;
  l.blend = blend;
  return l;
}

// One node makes this a mask with parts. Feather and invert are set so that the later comparison
// with radial_mask() notices if planning drops them.
Mask radial_mask() {
  Mask m;
  m.nodes.push_back(MaskNode{"m1", "", {}, false, true, 100, MaskShape{MaskShape::Radial{}}});
  m.feather = 30;
  m.invert = true;
  return m;
}

Layer masked(Layer l, Mask m) {
  l.mask = std::move(m);
  return l;
}

std::string ids(const Recipe& r) {
  std::string out;
  // The inner parentheses are needed: + binds tighter than ?:, so without them the id would be
  // joined to the comma alone and lost for the first layer.
  for (const Layer& l : r.layers) out += (out.empty() ? "" : ",") + l.id;
  return "[" + out + "]";
}

// One line per planned layer: name, road, rendered layers, opacity, blend and
// the layers under the mask.
std::vector<std::string> summary(const std::vector<PsdLayerPlan>& planned) {
  std::vector<std::string> out;
  for (const PsdLayerPlan& p : planned) {
    // The %g format drops trailing zeros, so 100 prints as "100" and matches the expected text;
    // its longest output for a float fits in 16 bytes.
    char opacity[16];
    std::snprintf(opacity, sizeof opacity, "%g", p.opacity);
    std::string line = "'" + p.name + "' " + (p.separate ? "separate " : "opaque ") +
                       ids(p.recipe) + " " + opacity + " " +
                       std::string(quenlory::blend_to_str(p.blend));
    // A plan without a mask adds nothing to the line, which is how the empty Mask{} case shows
    // that a mask without parts is dropped.
    if (p.mask) line += " mask on " + ids(p.mask->recipe);
    out.push_back(line);
  }
  return out;
}

Recipe stack(std::vector<Layer> layers) {
  Recipe r;
  r.layers = std::move(layers);
  return r;
}

}  // namespace

TEST(PsdLayersPlan, RulesOfTheLayerStack) {
  const auto img = LayerKind::Image, photo = LayerKind::Photo;
  struct Case {
    const char* what;
    Recipe recipe;
    std::vector<std::string> expected;
  };
  // A stack with a layer that shows is planned as a Background without layers, then one entry per
  // layer taking part. A picture layer is separate and holds itself alone; a photo layer is opaque
  // and holds itself with the whole stack below. A disabled layer gets no entry but stays in the
  // recipes of those above: with b disabled, c still renders [a,b,c]. Blank names become "Layer",
  // while the padding of " Sky " is kept.
  const Case cases[] = {
      {"no layers", stack({}), {}},
      {"only layer disabled", stack({disabled(layer("a", img))}), {}},
      {"only layer at opacity 0", stack({with_opacity(layer("a", photo), 0)}), {}},
      {"one picture layer",
       stack({with_opacity(layer("a", img, "Sticker"), 60, Blend::Multiply)}),
       {"'Background' opaque [] 100 normal", "'Sticker' separate [a] 60 multiply"}},
      {"photo layer above two, one disabled",
       stack({layer("a", img), disabled(layer("b", photo)), layer("c", photo, "Adjust")}),
       {"'Background' opaque [] 100 normal", "'L' separate [a] 100 normal",
        "'Adjust' opaque [a,b,c] 100 normal"}},
      {"picture layer above a photo layer holds only itself",
       stack({layer("a", photo), with_opacity(layer("b", img), 40, Blend::Screen)}),
       {"'Background' opaque [] 100 normal", "'L' opaque [a] 100 normal",
        "'L' separate [b] 40 screen"}},
      {"names of blanks, empty and padded",
       stack({layer("a", photo, "   "), layer("b", photo, ""), layer("c", photo, " Sky ")}),
       {"'Background' opaque [] 100 normal", "'Layer' opaque [a] 100 normal",
        "'Layer' opaque [a,b] 100 normal", "' Sky ' opaque [a,b,c] 100 normal"}},
      {"masks with and without parts",
       stack({masked(layer("a", photo), Mask{}), masked(layer("b", img), radial_mask()),
              masked(layer("c", photo), radial_mask())}),
       {"'Background' opaque [] 100 normal", "'L' opaque [a] 100 normal",
        "'L' separate [b] 100 normal mask on [a]", "'L' opaque [a,b,c] 100 normal mask on [a,b]"}},
  };
  for (const Case& c : cases) EXPECT_EQ(summary(plan(c.recipe)), c.expected) << c.what;
}

TEST(PsdLayersPlan, LayerPixelsCarryNoOpacityBlendOrMask) {
  Recipe r;
  // The quarter turn and the edit belong to the whole recipe, so they must turn up in the
  // background, the layer content and the mask's recipe alike.
  r.geometry.quarter = 1;
  r.edits.push_back(quenlory::Edit::make("light", {}));
  Layer below = layer("a", LayerKind::Photo);
  below.opacity = 30;
  below.blend = Blend::Overlay;
  Layer top =
      masked(with_opacity(layer("b", LayerKind::Photo), 55, Blend::Luminosity), radial_mask());
  top.x = 0.25f;
  top.scale = 0.5f;
  top.edits.push_back(quenlory::Edit::make("light", {}));
  r.layers = {below, top};

  const auto planned = plan(r);
  ASSERT_EQ(planned.size(), 3u);
  // The background is the full recipe with just its layers removed: geometry and edits stay.
  Recipe background = r;
  background.layers.clear();
  EXPECT_EQ(planned[0].recipe, background);
  EXPECT_FALSE(planned[0].mask);

  // The layers below keep their own look; the planned layer is drawn plain.
  Layer plain = top;
  // Opacity, blend and mask move from the rendered recipe into the plan. Left in both places they
  // would take effect twice, 55 % of 55 % being about 30 %. Position, scale and the layer's own
  // edits stay in the recipe.
  plain.opacity = 100;
  plain.blend = Blend::Normal;
  plain.mask.reset();
  Recipe content = r;
  content.layers = {below, plain};
  EXPECT_EQ(planned[2].recipe, content);
  EXPECT_EQ(planned[2].opacity, 55);
  EXPECT_EQ(planned[2].blend, Blend::Luminosity);
  ASSERT_TRUE(planned[2].mask);
  EXPECT_EQ(planned[2].mask->mask, radial_mask());
  // The mask's recipe stops below the masked layer, so the mask is worked out on the picture that
  // the layer is laid over.
  Recipe under = r;
  under.layers = {below};
  EXPECT_EQ(planned[2].mask->recipe, under);
}
