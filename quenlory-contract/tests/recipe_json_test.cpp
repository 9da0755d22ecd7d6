// Recipe and mask JSON: the reference text, round trips, the object and
// array forms, and the texts the strict reader refuses.
#include <gtest/gtest.h>

#include <cmath>

#include "contract/recipe.h"
#include "contract/recipe_json.h"

namespace quenlory {
namespace {

// Compares recipes with their JSON text in both directions, through the three ways in: read_json
// takes text and reports errors, from_json_value takes a parsed value, and from_json_str falls
// back to the default recipe. This text is the exact output for a default recipe and also the base
// for the helpers below. with_geometry and with_edit cut it at known spots, edit_with_mask builds
// on with_edit, and mask_with_shape on edit_with_mask. A change to its spelling can therefore
// break the tests that use those helpers too.
const char* const kDefaultText =
    R"({"version":2,"profile":"standard","edits":[],"layers":[],"geometry":{"crop":[0.0,0.0,1.0,1.0],)"
    R"("aspect":"original","angle":0.0,"quarter":0,"flipX":false,"flipY":false,"vertical":0.0,)"
    R"("horizontal":0.0,"scaleX":0.0}})";

// A recipe that uses every record, every shape and both optional forms.
Recipe full_recipe() {
  Recipe r;
  r.profile = Profile::Vivid;
  r.profileAsset = "/profiles/cam.dcp";
  Edit light;
  light.id = "n000001";
  light.tool = "light";
  // The parameters are set out of key order, so the sorted text expected later shows the writer's
  // ordering and not the order of insertion.
  light.params.set("exposure", 0.5);
  light.params.set("contrast", 5);
  light.params.set("blacks", -3);
  light.params.set("curve", JsonValue::Array{JsonValue::Array{0.0, 0.25}, JsonObject{{"b", 1}}});
  Mask mask;
  mask.feather = 12.5f;
  mask.shift = -3;
  mask.density = 80;
  // The nodes differ only in their shape. The quotes in the name need escaping, and 0.1f has no
  // exact binary form.
  auto node = [](MaskShape shape) {
    MaskNode n;
    n.id = "n0000a1";
    n.name = "part \"1\"";
    n.op = MaskOp::Intersect;
    n.opacity = 0.1f;
    n.shape = std::move(shape);
    return n;
  };
  // The points have two, three and no values, so each length must be kept as it is. This stroke
  // has no erase value and the next one has false; the two must stay distinct in the text.
  Stroke adds{{{0.1f, 0.2f}, {0.3f, 0.4f, 0.9f}, {}}, 0.05f, 0.5f, 1, std::nullopt};
  Stroke erases{{{0.5f, 0.5f}}, 0.1f, 0.2f, 0.3f, false};
  mask.nodes.push_back(node({MaskShape::Brush{{adds, erases}}}));
  mask.nodes.push_back(node({MaskShape::Linear{{0, 0}, {1, 1e-7f}}}));
  mask.nodes.push_back(node({MaskShape::Radial{{0.5f, 0.5f}, {0.2f, 0.3f}, -30, 50}}));
  mask.nodes.push_back(node({MaskShape::Color{{0.2f, 0.4f, 0.6f}, 30, 20}}));
  mask.nodes.push_back(node({MaskShape::Luma{10, 90, 5}}));
  mask.nodes.push_back(node({MaskShape::Depth{0, 40, 10}}));
  mask.nodes.push_back(node({MaskShape::Ai{Aux::Building}}));
  mask.nodes.push_back(node({MaskShape::Object{{{0.4f, 0.6f, 1}, {0.1f, 0.1f, 0}}, "m.png"}}));
  light.mask = mask;
  r.edits.push_back(light);
  Layer layer;
  layer.id = "n000002";
  layer.name = "sky \u00e9";
  layer.kind = LayerKind::Image;
  layer.asset = "/pictures/sky.png";
  layer.blend = Blend::SoftLight;
  layer.opacity = 55;
  layer.x = 1e13f;
  // A mask that is present but holds only defaults must not come back as no mask.
  layer.mask = Mask{};
  Edit inner = light;
  // The copy gets an id of its own, is disabled and loses its mask, which covers an edit without a
  // mask inside a layer.
  inner.id = "n000003";
  inner.enabled = false;
  inner.mask.reset();
  layer.edits.push_back(inner);
  r.layers.push_back(layer);
  // A layer with only default values covers the case where asset and mask are both absent.
  r.layers.push_back(Layer{});
  r.geometry.crop = {0.1f, 0.2f, 0.5f, 0.6f};
  r.geometry.aspect = "3:2";
  r.geometry.quarter = 3;
  r.geometry.flipY = true;
  r.geometry.scaleX = -100;
  return r;
}

TEST(RecipeJson, DefaultRecipeText) {
  EXPECT_EQ(Recipe::to_json_string(Recipe::make_default()), kDefaultText);
  auto back = Recipe::read_json(kDefaultText);
  ASSERT_TRUE(back.ok()) << back.error();
  // Ties the default text to a plain Recipe{}, which later tests use as the expected default.
  EXPECT_EQ(*back, Recipe{});
}

TEST(RecipeJson, RecipesReadBackEqual) {
  const Recipe r = full_recipe();
  std::string text = Recipe::to_json_string(r);
  auto back = Recipe::read_json(text);
  ASSERT_TRUE(back.ok()) << back.error() << "\n" << text;
  EXPECT_EQ(*back, r);
  // Writing the result again must give the same bytes, which also shows up differences that the
  // comparison of recipes might not see.
  EXPECT_EQ(Recipe::to_json_string(*back), text);
  // The same through a parsed value and through the pretty layout.
  auto value = Recipe::from_json_value(parse_json(text).value());
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(*value, r);
  JsonWriteOptions pretty;
  pretty.pretty = true;
  pretty.floats = kRecipeFloat64;
  JsonWriter w(pretty);
  // The same recipe goes through the same record writer, and only the writer's options change, so
  // the reader must cope with the added whitespace.
  recipe_json::write_recipe(w, r);
  auto from_pretty = Recipe::read_json(w.text());
  ASSERT_TRUE(from_pretty.ok()) << from_pretty.error();
  EXPECT_EQ(*from_pretty, r);
  // Keys of params are in byte order, optional members left out when absent.
  EXPECT_NE(text.find(R"("params":{"blacks":-3,"contrast":5,"curve":[[0.0,0.25],{"b":1}],)"
                      R"("exposure":0.5})"),
            std::string::npos);
  EXPECT_NE(text.find(R"("profileAsset":"/profiles/cam.dcp","edits")"), std::string::npos);
  // The recipe sets the profile asset but no profile name, so only the first of these optional
  // members may appear.
  EXPECT_EQ(text.find("profileName"), std::string::npos);
  EXPECT_NE(text.find(R"({"points":[[0.5,0.5]],"size":0.1,"softness":0.2,"flow":0.3,)"
                      R"("erase":false})"),
            std::string::npos);
  // The first stroke ends right after flow because its erase is absent; the second one, checked
  // above, writes its false.
  EXPECT_NE(text.find(R"("flow":1.0},{)"), std::string::npos);
  // The float nearest to 1e13 is 9999999827968. The text holds the short form that reads back as
  // the same float, not all of those digits.
  EXPECT_NE(text.find(R"("x":1e+13,)"), std::string::npos);
  EXPECT_NE(text.find(R"("to":[1.0,1e-7])"), std::string::npos);
  // The third member of an object point is an integer and is written as 1, not 1.0; the reader
  // refuses 1.0 in that place.
  EXPECT_NE(text.find(R"({"type":"object","points":[[0.4,0.6,1],[0.1,0.1,0]],"asset":"m.png"})"),
            std::string::npos);
}

// Keeps the default text up to the geometry object, then adds the new geometry and the brace that
// closes the recipe. The argument may be an object or an array.
std::string with_geometry(const std::string& geometry) {
  std::string t = kDefaultText;
  auto at = t.find("{\"crop\"");
  return t.substr(0, at) + geometry + "}";
}

std::string with_edit(const std::string& edit) {
  std::string t = kDefaultText;
  // The match is ten characters long, so adding 9 lands between the brackets and the edit goes
  // inside the list.
  auto at = t.find("\"edits\":[]") + 9;
  return t.substr(0, at) + edit + t.substr(at);
}

std::string edit_with_mask(const std::string& mask) {
  return with_edit(R"({"id":"n1","tool":"light","enabled":true,"params":{},"mask":)" + mask + "}");
}

// All members around the shape are valid, so an error in such a text comes from the shape.
std::string mask_with_shape(const std::string& shape) {
  return edit_with_mask(
      R"({"nodes":[{"id":"a","name":"b","op":"add","invert":false,"enabled":true,"opacity":100,)"
      R"("shape":)" +
      shape + R"(}],"invert":false,"feather":0,"shift":0,"density":100})");
}

// The same geometry as in the default text but with whole numbers: 0 and 1 are accepted where
// floats are stored, and the result equals the default.
const char* const kGeometry =
    R"({"crop":[0,0,1,1],"aspect":"original","angle":0,"quarter":0,"flipX":false,"flipY":false,)"
    R"("vertical":0,"horizontal":0,"scaleX":0})";

TEST(RecipeJson, AcceptedForms) {
  // A failed read is reported here and gives a default recipe, so the caller still has something
  // to look at.
  auto read = [](const std::string& text) {
    auto r = Recipe::read_json(text);
    EXPECT_TRUE(r.ok()) << text << "\n" << (r.ok() ? "" : r.error());
    return r.ok() ? *r : Recipe{};
  };
  // An enum value may also be given as an object whose one key is the name, with null as its
  // value.
  EXPECT_EQ(read(R"({"version":2,"profile":{"vivid":null},"edits":[],"layers":[],"geometry":)" +
                 std::string(kGeometry) + "}")
                .profile,
            Profile::Vivid);
  // Members in any order, unknown ones skipped even when repeated.
  Recipe shuffled = read(R"( {"geometry":)" + std::string(kGeometry) +
                         R"(,"comment":[1,{"x":null}],"layers":[],"comment":2,"edits":[],)"
                         R"("profile":"standard","version":2,"profileName":null} )");
  EXPECT_EQ(shuffled, Recipe{});
  // Array forms: a recipe of seven, an edit of four, a geometry of nine.
  Recipe arrays = read(R"([2,"portrait",null,"Name",[["n1","light",true,{"amount":1,"amount":2}]],)"
                       R"([],[[0,0,1,1],"free",0,1,false,false,0,0,0]])");
  EXPECT_EQ(arrays.profile, Profile::Portrait);
  EXPECT_EQ(arrays.profileName, "Name");
  ASSERT_EQ(arrays.edits.size(), 1u);
  EXPECT_FALSE(arrays.edits[0].mask);
  EXPECT_EQ(*arrays.edits[0].params.find("amount"), JsonValue(2));
  EXPECT_EQ(arrays.geometry.quarter, 1);
  // Parameters keep their number kinds.
  Recipe kinds = read(with_edit(R"({"id":"n1","tool":"x","enabled":true,"params":)"
                                R"({"a":5,"b":5.0,"c":1e2,"d":0.000001,"e":-0.0},"mask":null})"));
  EXPECT_NE(Recipe::to_json_string(kinds).find(R"({"a":5,"b":5.0,"c":100.0,"d":1e-6,"e":-0.0})"),
            std::string::npos);
  EXPECT_FALSE(kinds.edits[0].mask);
  // A layer with asset and mask null has neither.
  Recipe layer = read(R"({"version":2,"profile":"standard","edits":[],"layers":[)"
                      R"(["n2","L","photo",null,true,3,"soft light",0.5,0.5,1,0,false,null,[]]],)"
                      R"("geometry":)" +
                      std::string(kGeometry) + "}");
  EXPECT_FALSE(layer.layers[0].asset);
  EXPECT_EQ(layer.layers[0].blend, Blend::SoftLight);
  EXPECT_EQ(Recipe::to_json_string(layer).find("asset"), std::string::npos);

  // Shapes: "type" anywhere, keys of other variants dropped, an op or target
  // given as a one-key object, short and null forms of a stroke.
  auto shape_of = [&](const std::string& shape) {
    // A failed read has no edits, so the check on the next line avoids indexing an empty list.
    Recipe r = read(mask_with_shape(shape));
    return r.edits.empty() ? MaskShape{} : r.edits[0].mask->nodes[0].shape;
  };
  // The type comes last here, after the members it gives meaning to, and strokes belongs to brush,
  // so it is dropped.
  EXPECT_EQ(shape_of(R"({"center":[0.5,0.5],"radius":[1,1],"angle":0,"feather":5,)"
                     R"("strokes":[],"type":"radial"})"),
            (MaskShape{MaskShape::Radial{{0.5f, 0.5f}, {1, 1}, 0, 5}}));
  // In the array form the type name comes first and the shape's values follow in order.
  EXPECT_EQ(shape_of(R"(["luma",1,2,3])"), (MaskShape{MaskShape::Luma{1, 2, 3}}));
  EXPECT_EQ(shape_of(R"({"type":"ai","target":{"building":{}}})"),
            (MaskShape{MaskShape::Ai{Aux::Building}}));
  EXPECT_EQ(shape_of(R"({"type":"object","points":[],"asset":""})"),
            (MaskShape{MaskShape::Object{}}));
  // The first stroke is an array of four without erase, and the second is an object with erase set
  // to null. Both must end up with no value, not with false.
  MaskShape strokes =
      shape_of(R"({"type":"brush","strokes":[[[[0.1,0.2,0.3]],40,0.5,1],{"points":[],"size":1,)"
               R"("softness":0,"flow":1,"erase":null}]})");
  const auto& brush = std::get<MaskShape::Brush>(strokes.v);
  ASSERT_EQ(brush.strokes.size(), 2u);
  EXPECT_EQ(brush.strokes[0].points[0].size(), 3u);
  EXPECT_FALSE(brush.strokes[0].erase);
  EXPECT_FALSE(brush.strokes[1].erase);
  // Mask, node and shape are all arrays here, with five, seven and four members.
  Recipe op = read(edit_with_mask(
      R"([[["a","b",{"subtract":null},false,true,100,["depth",0,1,2]]],true,0,0,100])"));
  EXPECT_EQ(op.edits[0].mask->nodes[0].op, MaskOp::Subtract);
  // The one-key object is only an input form; writing gives the plain name.
  EXPECT_NE(Recipe::to_json_string(op).find(R"("op":"subtract")"), std::string::npos);
}

TEST(RecipeJson, RefusedTexts) {
  struct Case {
    std::string text;
    // Only a part of the message is compared, which leaves out the position at its end.
    const char* error_part;
  };
  const std::string g = kGeometry;
  // The numbers sit just past their limits: 4294967296 is 2^32, one more than a 32-bit unsigned
  // integer holds, and 256 is one more than fits in a byte. "Version" is skipped as an unknown
  // member, so the error names the missing version. The recipe array of six has a list in the
  // place of the profile name, yet the reported error is its length.
  const Case cases[] = {
      {"", "EOF"},
      {"null", "invalid type: null"},
      {"[]", "invalid length 0"},
      {R"({"version":2.0,"profile":"standard","edits":[],"layers":[],"geometry":)" + g + "}",
       "floating point `2.0`"},
      {R"({"version":"2","profile":"standard","edits":[],"layers":[],"geometry":)" + g + "}",
       "string \"2\""},
      {R"({"version":-1,"profile":"standard","edits":[],"layers":[],"geometry":)" + g + "}",
       "integer `-1`"},
      {R"({"version":4294967296,"profile":"standard","edits":[],"layers":[],"geometry":)" + g + "}",
       "invalid value"},
      {R"({"Version":2,"profile":"standard","edits":[],"layers":[],"geometry":)" + g + "}",
       "missing field `version`"},
      {R"({"version":2,"profile":"Vivid","edits":[],"layers":[],"geometry":)" + g + "}",
       "unknown variant `Vivid`, expected one of `standard`, `neutral`"},
      {R"({"version":2,"profile":{"vivid":1},"edits":[],"layers":[],"geometry":)" + g + "}",
       "invalid type"},
      {R"({"version":2,"profile":"standard","edits":[],"layers":[]})", "missing field `geometry`"},
      {R"({"version":2,"profile":"standard","edits":[],"layers":[],"geometry":)" + g + "} x",
       "trailing characters"},
      {R"({"version":2,"profile":"standard","edits":[],"layers":[],"geometry":)" + g + ",}",
       "trailing comma"},
      {R"([2,"standard",null,[],[],)" + g + "]", "invalid length 6"},
      {with_geometry(R"([[0,0,1,1],"original",0,0,false,false,0,0])"), "invalid length 8"},
      {with_geometry(R"([[0,0,1],"original",0,0,false,false,0,0,0])"), "invalid length 3"},
      {with_geometry(R"([[0,0,1,1],"original",0,256,false,false,0,0,0])"), "invalid value"},
      {with_geometry(R"([[0,0,1,1],"original",0,1.0,false,false,0,0,0])"), "floating point"},
      {with_edit(R"({"id":"n1","tool":"light","tool":"light","enabled":true,"params":{}})"),
       "duplicate field `tool`"},
      {with_edit(R"({"id":1,"tool":"light","enabled":true,"params":{}})"), "integer `1`"},
      {with_edit(R"({"id":"n1","tool":"light","enabled":1,"params":{}})"), "expected a boolean"},
      {with_edit(R"({"id":"n1","tool":"light","enabled":true,"params":[]})"), "sequence"},
      {with_edit(R"(["n1","light",true,{},null,1])"), "invalid length 6"},
      {R"({"version":2,"profile":"standard","edits":[],"layers":[["n2","L","photo",null,true,3,)"
       R"("Multiply",0.5,0.5,1,0,false,[]]],"geometry":)" +
           g + "}",
       "invalid length 13"},
      // A number beyond the 32-bit range would become an infinity written as null.
      {with_geometry(R"([[0,0,1,1],"original",1e39,0,false,false,0,0,0])"),
       "out of range of a 32-bit float"},
      {edit_with_mask(R"({"nodes":[],"invert":false,"feather":0,"shift":0})"),
       "missing field `density`"},
      {mask_with_shape("null"), "invalid type: null"},
      {mask_with_shape(R"({"type":"circle"})"),
       "unknown variant `circle`, expected one of `brush`, `linear`, `radial`, `color`, `luma`, "
       "`depth`, `ai`, `object`"},
      {mask_with_shape(R"({"type":1})"), "integer `1`"},
      {mask_with_shape(R"({"type":"ai","type":"ai","target":"sky"})"), "duplicate field `type`"},
      {mask_with_shape(R"({"type":"ai","target":"buildings"})"), "unknown variant `buildings`"},
      {mask_with_shape(R"({"type":"radial","center":[0,0,0],"radius":[1,1],"angle":0,)"
                       R"("feather":0})"),
       "invalid length 3"},
      {mask_with_shape(R"({"type":"object","points":[[0.4,0.6,1.0]],"asset":""})"),
       "floating point"},
      {mask_with_shape(R"({"type":"object","points":[[0.4,0.6,256]],"asset":""})"),
       "invalid value"},
      {edit_with_mask(R"({"nodes":[["a","b",{"add":null,"subtract":null},false,true,100,)"
                      R"(["ai","sky"]]],"invert":false,"feather":0,"shift":0,"density":100})"),
       "one key"},
      {edit_with_mask(R"({"nodes":[["a","b","Add",false,true,100,["ai","sky"]]],)"
                      R"("invert":false,"feather":0,"shift":0,"density":100})"),
       "unknown variant `Add`"},
      {edit_with_mask(R"({"nodes":[],"invert":0,"feather":0,"shift":0,"density":100})"),
       "expected a boolean"},
      {edit_with_mask(R"({"nodes":[{"id":"a","name":"b","name":"c","op":"add","invert":false,)"
                      R"("enabled":true,"opacity":100,"shape":["ai","sky"]}],"invert":false,)"
                      R"("feather":0,"shift":0,"density":100})"),
       "duplicate field `name`"},
  };
  for (const auto& c : cases) {
    auto r = Recipe::read_json(c.text);
    // Stops here if a text was accepted, because the next check needs an error to read.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.text << "\n" << r.error();
    // Stored text never fails to read: it gives the default recipe.
    EXPECT_EQ(Recipe::from_json_str(c.text), Recipe{}) << c.text;
  }
}

TEST(RecipeJson, ErrorsGiveTheirPosition) {
  auto r = Recipe::read_json(
      "{\"version\":2,\n\"profile\":\"standard\",\n\"edits\": [{\"id\":\"a\",\n"
      "  \"tool\": 5}], \"layers\":[], \"geometry\":" +
      std::string(kGeometry) + "}");
  ASSERT_FALSE(r.ok());
  // Lines and columns count from 1. On the fourth line two spaces, the quoted name, the colon and
  // a space take ten columns, so the 5 stands in column 11.
  EXPECT_EQ(r.error(), "invalid type: integer `5`, expected a string at line 4 column 11");
  r = Recipe::read_json("{\"version\":2,\n\"version\":2}");
  ASSERT_FALSE(r.ok());
  // The position is that of the second value: the quoted name fills columns 1 to 9, the colon is
  // 10 and the 2 is 11.
  EXPECT_EQ(r.error(), "duplicate field `version` at line 2 column 11");
}

TEST(RecipeJson, ParsedValueKeepsTheLastOfRepeatedKeys) {
  std::string text =
      edit_with_mask(R"({"nodes":[{"id":"a","name":"b","name":"c","op":"add","invert":false,)"
                     R"("enabled":true,"opacity":100,"shape":["ai","sky"]}],"invert":false,)"
                     R"("feather":0,"shift":0,"density":100})");
  // read_json refuses this text because of the repeated name. Here parse_json has already kept
  // only the later one, so the recipe reader never sees the repetition.
  auto r = Recipe::from_json_value(parse_json(text).value());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->edits[0].mask->nodes[0].name, "c");
}

TEST(RecipeJson, ValuesWidenFloats) {
  MaskNode n;
  n.opacity = 0.1f;
  n.shape.v = MaskShape::Ai{Aux::Sky};
  Mask m;
  m.nodes.push_back(n);
  JsonValue v = recipe_json::mask_value(m);
  // Values hold doubles, and 0.1f widened to a double is 0.10000000149011612, so comparing with
  // 0.1 would fail. The text written straight from a recipe shows 0.1 instead.
  EXPECT_EQ(*v.find("nodes")->as_array()->at(0).find("opacity"), JsonValue(0.10000000149011612));
  JsonValue s = recipe_json::stroke_value(Stroke{{{0, 0}, {1, 1}}, 40, 0.5f, 1, std::nullopt});
  // The keys come out in byte order, so flow is ahead of points, while the direct writer starts a
  // stroke with its points. The absent erase leaves no key.
  EXPECT_EQ(write_json(s),
            R"({"flow":1.0,"points":[[0.0,0.0],[1.0,1.0]],"size":40.0,"softness":0.5})");
  Edit e;
  e.id = "n1";
  e.tool = "light";
  e.params.set("a", 1);
  // An edit without a mask has no mask member at all, not a null one.
  EXPECT_EQ(write_json(recipe_json::edit_value(e)),
            R"({"enabled":true,"id":"n1","params":{"a":1},"tool":"light"})");
}

}  // namespace
}  // namespace quenlory
