// The tool table's shape and the parameter operations: defaults, cleaning,
// neutrality and typed reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "contract/tools.h"

namespace quenlory {
namespace {

using Arr = JsonValue::Array;

// Lets the case tables below write a ParamMap as a braced list of members.
ParamMap map_of(std::initializer_list<JsonObject::Member> members) { return ParamMap(members); }

// Walks the table once, checking each entry and tallying, then compares the totals. Adding or
// removing a tool or parameter means changing the expected counts here.
TEST(ToolTable, CountsKindsGroupsAndSwitch) {
  auto table = tools::tool_table();
  ASSERT_EQ(table.size(), 51u);
  std::map<std::size_t, int> kinds;
  std::map<int, int> groups;
  std::set<std::string> ids;
  std::size_t params = 0;
  for (const ToolDef& t : table) {
    // The second member of insert's result is false for a repeat, so this requires unique ids; the
    // parameter names below are checked the same way within each tool.
    EXPECT_TRUE(ids.insert(t.id).second) << t.id;
    // The lookup must return the address of the table's own entry, not of a copy.
    EXPECT_EQ(tools::find_tool(t.id), &t);
    EXPECT_EQ(t.switched, t.id == "bw") << t.id;
    EXPECT_GE(t.params.size(), 1u);
    EXPECT_LE(t.params.size(), 24u);
    ++groups[t.group];
    std::set<std::string> names;
    for (const ParamDef& p : t.params) {
      ++params;
      // The kind is a variant, and its index is the tally key, so reordering its alternatives
      // changes the expected map.
      ++kinds[p.kind.index()];
      EXPECT_TRUE(names.insert(p.name()).second) << t.id << "." << p.name();
      if (const auto* n = p.num()) {
        EXPECT_TRUE(n->min <= n->def && n->def <= n->max && n->step > 0) << p.name();
        if (n->unit) {
          EXPECT_TRUE(std::set<std::string>({"EV", "°", "px", "%"}).count(*n->unit));
        }
      }
      if (const auto* c = std::get_if<ParamDef::Choice>(&p.kind)) {
        EXPECT_GE(c->options.size(), 2u);
        EXPECT_LE(c->options.size(), 5u);
        // The default must be among the options, and listed just once.
        EXPECT_EQ(std::count(c->options.begin(), c->options.end(), c->def), 1) << p.name();
      }
    }
  }
  EXPECT_EQ(params, 290u);
  // The five kinds add up to the 290 parameters, as the five groups below add up to the 51 tools.
  EXPECT_EQ(kinds, (std::map<std::size_t, int>{{0, 236}, {1, 9}, {2, 10}, {3, 5}, {4, 30}}));
  EXPECT_EQ(groups, (std::map<int, int>{{0, 19}, {1, 8}, {2, 7}, {3, 13}, {4, 4}}));
  EXPECT_EQ(table.front().id, "enhance");
  EXPECT_EQ(table.back().id, "restore");
  // Lookup is exact: neither case nor a trailing space is forgiven.
  EXPECT_EQ(tools::find_tool("Light"), nullptr);
  EXPECT_EQ(tools::find_tool("light "), nullptr);
  EXPECT_EQ(tools::find_tool(""), nullptr);
}

TEST(ToolTable, NeedsCodesAndTellingEntries) {
  // Tools not listed here must need nothing. The lists are compared as vectors, so their order
  // counts too.
  const std::map<std::string, std::vector<Aux>> needs = {
      {"enhance", {Aux::Sky}},
      {"structure", {Aux::Person}},
      {"sky", {Aux::Sky, Aux::Water, Aux::Depth}},
      {"fog", {Aux::Depth}},
      {"sunrays", {Aux::Sky, Aux::Subject, Aux::Depth}},
      {"twilight", {Aux::Sky}},
      {"water", {Aux::Water}},
      {"relight", {Aux::Depth}},
      {"starlight", {Aux::Person, Aux::Skin}},
      {"depthlight", {Aux::Depth}},
      {"neon", {Aux::Subject}},
      {"blur", {Aux::Subject}},
      {"overlay", {Aux::Subject, Aux::Sky}},
      {"skin", {Aux::Skin}},
      {"face", {Aux::Landmarks}},
      {"body", {Aux::Person}},
      {"bokeh", {Aux::Depth, Aux::Subject}},
      {"studio", {Aux::Depth, Aux::Subject, Aux::Landmarks}},
      {"background", {Aux::Subject}},
  };
  int cre09 = 0;
  for (const ToolDef& t : tools::tool_table()) {
    auto it = needs.find(t.id);
    EXPECT_EQ(t.needs, it == needs.end() ? std::vector<Aux>{} : it->second) << t.id;
    // The comparison adds 1 when true. Codes, unlike ids, may be shared by several tools.
    cre09 += t.code == "CRE-09";
  }
  EXPECT_EQ(cre09, 8);
  const ToolDef* raw = tools::find_tool("rawdetail");
  // Stops the test here, because the pointer is dereferenced next.
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->code, "DEV-22");
  EXPECT_EQ(raw->group, 4);
  EXPECT_EQ(tools::kGroupLabels[raw->group], "Quality");

  const ParamDef::Num* exposure = tools::find_tool("light")->find_param("exposure")->num();
  EXPECT_EQ(exposure->min, -5);
  EXPECT_EQ(exposure->step, 0.01);
  EXPECT_EQ(exposure->unit, "EV");
  const ParamDef::Num* beams = tools::find_tool("starlight")->find_param("beams")->num();
  EXPECT_EQ(beams->step, 2);
  EXPECT_EQ(beams->def, 8);
  EXPECT_EQ(tools::find_tool("twilight")->find_param("dawn")->num()->def, -6);
  EXPECT_EQ(tools::find_tool("studio")->find_param("angle")->num()->def, -45);
  // The label is separate from the parameter's name and need not be unique-looking: blueS is shown
  // as plain Blue.
  EXPECT_EQ(tools::find_tool("hsl")->find_param("blueS")->label(), "Blue");
}

TEST(ToolParams, Defaults) {
  ParamMap light = tools::defaults("light");
  // With the size fixed at 6, finding the six names below proves there are no others.
  ASSERT_EQ(light.size(), 6u);
  for (const char* k : {"exposure", "contrast", "highlights", "shadows", "whites", "blacks"}) {
    ASSERT_NE(light.find(k), nullptr) << k;
    EXPECT_EQ(*light.find(k), JsonValue(0.0)) << k;
  }
  EXPECT_TRUE(tools::defaults("nosuchtool").empty());
  EXPECT_TRUE(tools::clean_params("nosuchtool", map_of({{"amount", 3}})).empty());

  ParamMap curves = tools::defaults("curves");
  // The neutral curve is a list of two points, (0, 0) and (1, 1), written as floating numbers
  // because integers would not compare equal.
  const JsonValue straight(Arr{JsonValue(Arr{0.0, 0.0}), JsonValue(Arr{1.0, 1.0})});
  EXPECT_EQ(*curves.find("rgb"), straight);
  EXPECT_EQ(*curves.find("zones"), JsonValue(JsonObject{}));
  EXPECT_EQ(*tools::defaults("sunrays").find("center"), JsonValue(Arr{0.5, 0.2}));
  EXPECT_EQ(*tools::defaults("erase").find("strokes"), JsonValue(Arr{}));
  EXPECT_EQ(*tools::defaults("restore").find("result"), JsonValue(""));
  EXPECT_EQ(*tools::defaults("neon").find("colorA"), JsonValue("#ff3d81"));
  EXPECT_EQ(*tools::defaults("restore").find("fade"), JsonValue(true));
  EXPECT_EQ(*tools::defaults("toning").find("lowHue"), JsonValue(220.0));

  // Each call builds a new value: changing one leaves the next untouched.
  curves.find("rgb")->as_array()->clear();
  EXPECT_EQ(*tools::defaults("curves").find("rgb"), straight);

  for (const ToolDef& t : tools::tool_table()) {
    // No map at all and an empty map both give the complete defaults.
    EXPECT_EQ(tools::clean_params(t.id, std::nullopt), tools::defaults(t.id)) << t.id;
    EXPECT_EQ(tools::clean_params(t.id, ParamMap{}), tools::defaults(t.id)) << t.id;
  }
}

TEST(ToolParams, CleanTakesOrRefusesByKind) {
  struct Case {
    const char* tool;
    const char* key;
    JsonValue given;
    JsonValue expected;
  };
  // Numbers are clamped, so 7 becomes 5.0, but text or null gives the default. A choice must match
  // an option exactly. A colour needs a # and six hexadecimal digits, and keeps its case. A switch
  // takes only a real boolean: 0 and "false" leave it at true. Strokes and centers pass through
  // unchecked, even null or a mixed list.
  const Case cases[] = {
      {"light", "exposure", 7, 5.0},
      {"light", "exposure", -9.5, -5.0},
      {"light", "exposure", "2", 0.0},
      {"light", "exposure", 0.333, 0.333},  // no rounding to the step
      {"light", "contrast", 3, 3.0},
      {"light", "contrast", -250, -100.0},
      {"light", "contrast", nullptr, 0.0},
      {"fog", "type", "mist", "mist"},
      {"fog", "type", "Mist", "fog"},
      {"fog", "type", 1, "fog"},
      {"neon", "colorA", "#00FF00", "#00FF00"},
      {"neon", "colorA", "#00FF0", "#ff3d81"},
      {"neon", "colorA", "00FF00a", "#ff3d81"},
      {"neon", "colorA", "#00FG00", "#ff3d81"},
      {"structure", "protectPeople", 0, true},
      {"structure", "protectPeople", "false", true},
      {"structure", "protectPeople", false, false},
      {"erase", "strokes", nullptr, nullptr},
      {"vignette", "center", Arr{1, "x"}, Arr{1, "x"}},
  };
  for (const Case& c : cases) {
    ParamMap out = tools::clean_params(c.tool, map_of({{c.key, c.given}}));
    ASSERT_NE(out.find(c.key), nullptr) << c.tool << "." << c.key;
    EXPECT_EQ(*out.find(c.key), c.expected) << c.tool << "." << c.key;
    // Only one key was given, yet the result holds every parameter of the tool.
    EXPECT_EQ(out.size(), tools::find_tool(c.tool)->params.size()) << c.tool;
  }

  ParamMap light = tools::clean_params("light", map_of({{"exposure", 7}}));
  ParamMap expected = tools::defaults("light");
  expected.set("exposure", 5.0);
  EXPECT_EQ(light, expected);

  // The unknown key is dropped, while the null strokes are kept as given instead of becoming the
  // default empty list.
  ParamMap erase = tools::clean_params("erase", map_of({{"strokes", nullptr}, {"extra", 3}}));
  EXPECT_EQ(erase,
            map_of({{"basis", ""}, {"maskAsset", ""}, {"result", ""}, {"strokes", nullptr}}));
}

TEST(ToolParams, Neutrality) {
  struct Case {
    const char* tool;
    ParamMap params;
    bool neutral;
  };
  const JsonValue int_curve(Arr{JsonValue(Arr{0, 0}), JsonValue(Arr{1, 1})});
  const JsonValue float_curve(Arr{JsonValue(Arr{0.0, 0.0}), JsonValue(Arr{1.0, 1.0})});
  // A parameter is neutral when absent or equal to its default, and unknown names are ignored.
  // Equality includes the number type, so integer 0 is not neutral where 0.0 is. The bw tool goes
  // by its switch alone: it is neutral only when enabled is the boolean false, whatever red holds.
  const Case cases[] = {
      {"light", {}, true},
      {"light", map_of({{"exposure", 0.0}}), true},
      {"light", map_of({{"exposure", -0.0}}), true},
      {"light", map_of({{"exposure", 0.01}}), false},
      {"light", map_of({{"exposure", 0}}), false},
      {"light", map_of({{"sparkle", 40.0}}), true},
      {"bw", map_of({{"enabled", false}, {"red", 40.0}}), true},
      {"bw", {}, false},
      {"bw", map_of({{"enabled", 0}}), false},
      {"bw", tools::defaults("bw"), false},
      {"sky", map_of({{"amount", 0.0}}), false},
      {"vignette", tools::defaults("vignette"), true},
      {"vignette", map_of({{"center", Arr{0.5, 0.6}}}), false},
      {"curves", map_of({{"rgb", int_curve}}), false},
      {"curves", map_of({{"rgb", float_curve}}), true},
      {"nosuchtool", map_of({{"amount", 50.0}}), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tools::is_neutral(c.tool, c.params), c.neutral)
        << c.tool << " " << write_json(JsonValue(c.params));
  }
  for (const ToolDef& t : tools::tool_table()) {
    // A tool at its defaults does nothing, except the switched one, whose mere presence has an
    // effect.
    EXPECT_EQ(tools::is_neutral(t.id, tools::defaults(t.id)), !t.switched) << t.id;
  }
}

// Integers read as floats, but the text "5" is not parsed and gives the fallback, as a missing key
// does.
TEST(ToolParams, TypedReadsFallBack) {
  const ParamMap p =
      map_of({{"amount", 3}, {"level", -2}, {"name", "x"}, {"count", "5"}, {"big", 1e300}});
  EXPECT_EQ(tools::param_f32(p, "amount", 1.0f), 3.0f);
  EXPECT_EQ(tools::param_f32(p, "level", 1.0f), -2.0f);
  EXPECT_EQ(tools::param_f32(p, "count", 1.0f), 1.0f);
  EXPECT_EQ(tools::param_f32(p, "missing", 1.5f), 1.5f);
  EXPECT_TRUE(std::isinf(tools::param_f32(p, "big", 0.0f)));  // no clamping
  EXPECT_EQ(tools::param_str(p, "name", "fb"), "x");
  EXPECT_EQ(tools::param_str(p, "amount", "fb"), "fb");
  // Equal addresses show that the text is not copied: the result points into the map, which must
  // outlive it and stay unchanged while it is used.
  EXPECT_EQ(tools::param_str(p, "name", "fb").data(), p.find("name")->as_string()->data());
}

TEST(Aux, TextsRoundTrip) {
  // Covers each listed value, so a new one needs its text in both directions.
  for (Aux a : kAllAux) EXPECT_EQ(aux_from_str(aux_to_str(a)), a);
  EXPECT_EQ(aux_to_str(Aux::Landmarks), "landmarks");
  EXPECT_EQ(aux_from_str("Depth"), std::nullopt);
}

}  // namespace
}  // namespace quenlory
