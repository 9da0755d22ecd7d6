// Preset files: the written layout (checked against Python's json module),
// round trips, the two refusals and the lenient reading of entries.
#include <gtest/gtest.h>

#include "contract/preset_file.h"
#include "contract/presets.h"
#include "contract/tools.h"
#include "damage.h"
#include "run_python.h"

namespace quenlory {
namespace {

using preset_file::PresetEntry;
using preset_file::PresetSource;

// Sends hand-built recipes through write_presets and read_presets and compares the two ends. The
// written text must equal what python_pretty makes of it: two-space indent, sorted keys, non-ASCII
// characters left as they are. ed builds edits for the sources, while read_one puts a hand-written
// entry under a header the reader accepts. Reading gives edits new ids, so whole recipes are
// compared only after those ids have been copied into the expected recipe.
std::string python_pretty(const std::string& text) {
  return testing_python::run_python(
      "import json,sys; sys.stdout.write(json.dumps(json.load(sys.stdin),indent=2,"
      "sort_keys=True,ensure_ascii=False))",
      text);
}

Edit ed(std::string tool, ParamMap params, bool enabled = true) {
  Edit e;
  e.id = new_id();
  e.tool = std::move(tool);
  e.params = std::move(params);
  e.enabled = enabled;
  return e;
}

// The entry is pasted in as raw text and must be one complete JSON value; a broken one would spoil
// the whole file and hide how a single entry is judged.
Result<std::vector<PresetEntry>, std::string> read_one(const std::string& preset) {
  return preset_file::read_presets(R"({"format":"quenlory-preset","version":1,"presets":[)" +
                                   preset + "]}");
}

TEST(PresetFile, WritesKeyOrderedPrettyText) {
  Recipe r;
  r.profile = Profile::Classic;
  r.edits = {ed("light", ParamMap{{"contrast", 12}}), ed("light", ParamMap{{"shadows", 0.15}}),
             ed("color", ParamMap{}), ed("light", ParamMap{{"whites", -3}}, false)};
  Recipe empty;
  // The quotes in the first name have to be escaped, which the comparison with Python covers.
  std::vector<PresetSource> list = {{"Warm \"evening\"", "My looks", r}, {"None", "G", empty}};
  std::string text = preset_file::write_presets(list);
  EXPECT_EQ(text, python_pretty(text));
  EXPECT_EQ(text.substr(0, 33), "{\n  \"format\": \"quenlory-preset\",\n");
  EXPECT_EQ(text.back(), '}');
  // Four edits give three tool names: the two neighbouring light edits share one, while the light
  // after color is listed again although it is disabled. The profile comes last.
  EXPECT_NE(text.find("\"parts\": [\n        \"light\",\n        \"color\",\n        \"light\",\n"
                      "        \"profile\"\n      ]"),
            std::string::npos);
  EXPECT_NE(text.find("\"profile\": \"classic\""), std::string::npos);
  // A recipe with the default profile writes no profile member and does not name it in parts.
  EXPECT_NE(text.find("\"parts\": [],\n      \"recipe\": {\n        \"edits\": []\n      }"),
            std::string::npos);
  EXPECT_NE(text.find("\"contrast\": 12\n"), std::string::npos);
  EXPECT_NE(text.find("\"shadows\": 0.15\n"), std::string::npos);
  EXPECT_NE(text.find("\"version\": 1\n}"), std::string::npos);

  // The preset with neither edits nor profile reads as nothing.
  auto back = preset_file::read_presets(text);
  ASSERT_TRUE(back.ok()) << back.error();
  ASSERT_EQ(back->size(), 1u);
}

TEST(PresetFile, ReadsBackWhatItWrote) {
  Recipe r;
  r.profile = Profile::Vivid;
  // A preset file drops the asset, the profile name, the layers and the geometry, so expect below
  // leaves them at their defaults.
  r.profileAsset = "/a.dcp";
  r.profileName = "A";
  r.layers.emplace_back();
  r.geometry.angle = 4;
  Mask mask;
  // 0.1 and 33.3 have no exact binary form, so they show whether the written digits bring back the
  // same float.
  mask.density = 0.1f;
  mask.nodes.push_back(MaskNode{"n0c0ffe", "p", MaskOp::Subtract, true, false, 33.3f,
                                MaskShape{MaskShape::Radial{{0.1f, 0.2f}, {0.3f, 0.4f}, 5, 6}}});
  r.edits = {ed("light", ParamMap{{"contrast", 12}, {"exposure", 0.5}}, false),
             ed("grain", ParamMap{{"amount", 18}, {"foreign", JsonValue::Array{1, "x"}}})};
  r.edits[1].mask = mask;
  std::vector<PresetSource> list = {{"One", "G1", r}, {"Two", "G2", r}};
  auto back = preset_file::read_presets(preset_file::write_presets(list));
  ASSERT_TRUE(back.ok()) << back.error();
  ASSERT_EQ(back->size(), 2u);
  const PresetEntry& e = (*back)[1];
  EXPECT_EQ(e.name, "Two");
  EXPECT_EQ(e.group, "G2");
  Recipe expect;
  expect.profile = Profile::Vivid;
  expect.edits = r.edits;
  ASSERT_EQ(e.recipe.edits.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // The id must be a new one; copying it into expect lets the final comparison cover all the
    // other fields.
    EXPECT_NE(e.recipe.edits[i].id, r.edits[i].id);
    expect.edits[i].id = e.recipe.edits[i].id;
  }
  EXPECT_EQ(e.recipe, expect);
}

TEST(PresetFile, BuiltInPresetsSurviveAFile) {
  const auto& builtin = presets::builtin_presets();
  std::vector<PresetSource> list;
  for (const Preset& p : builtin) list.push_back({p.name, p.group, p.recipe});
  std::string text = preset_file::write_presets(list);
  EXPECT_EQ(text, python_pretty(text));
  auto back = preset_file::read_presets(text);
  ASSERT_TRUE(back.ok()) << back.error();
  // Equal counts mean that no built-in preset was left out, so entries and presets can be matched
  // by position.
  ASSERT_EQ(back->size(), builtin.size());
  for (std::size_t i = 0; i < builtin.size(); ++i) {
    const PresetEntry& e = (*back)[i];
    EXPECT_EQ(e.name, builtin[i].name);
    EXPECT_EQ(e.group, builtin[i].group);
    Recipe expect = builtin[i].recipe;
    ASSERT_EQ(e.recipe.edits.size(), expect.edits.size()) << builtin[i].id;
    for (std::size_t j = 0; j < expect.edits.size(); ++j) expect.edits[j].id = e.recipe.edits[j].id;
    EXPECT_EQ(e.recipe, expect) << builtin[i].id;
  }
}

// A damaged file gives one of the two refusals or entries whose recipes
// write and read back, never a crash.
TEST(PresetFile, DamagedFilesAreReadSafely) {
  Recipe r;
  r.profile = Profile::Vivid;
  r.edits = {Edit::make("light", ParamMap{{"contrast", 12}}), Edit::make("grain", {})};
  Mask m;
  m.nodes.push_back(MaskNode{"n1", "a", MaskOp::Add, false, true, 50,
                             MaskShape{MaskShape::Radial{{0.5f, 0.5f}, {0.2f, 0.2f}, 0, 50}}});
  r.edits[1].mask = m;
  std::vector<PresetSource> list = {{"A", "B", r}, {"C", "D", r}};
  const std::string text = preset_file::write_presets(list);
  testing_damage::Damage damage(99);
  for (int i = 0; i < 2000; ++i) {
    // Each round starts from the intact text, so damage does not pile up over the 2000 rounds.
    std::string t = damage(text);
    auto read = preset_file::read_presets(t);
    if (!read) {
      EXPECT_TRUE(read.error() == preset_file::kNotAPresetFile ||
                  read.error() == preset_file::kNewerPresetFile);
      continue;
    }
    for (const PresetEntry& e : *read) {
      EXPECT_FALSE(e.name.empty());
      // Recipe::read_json is stricter than the preset reader, so this catches a value that was let
      // in but cannot be written as a readable recipe.
      auto back = Recipe::read_json(Recipe::to_json_string(e.recipe));
      ASSERT_TRUE(back.ok()) << t;
      EXPECT_EQ(*back, e.recipe);
    }
  }
}

TEST(PresetFile, RefusesWhatIsNoPresetFileOrIsNewer) {
  const std::string not_preset(preset_file::kNotAPresetFile);
  const std::string newer(preset_file::kNewerPresetFile);
  // The outer braces are missing so that each case can put its own header members in front. The
  // entry has no edits and counts because of its vivid profile.
  const std::string ok =
      R"("presets":[{"name":"n","group":"g","recipe":{"edits":[],"profile":"vivid"}}])";
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  // Only a number above 1 is newer: 1.5 is refused, while the string "9", 0, -3 and a missing
  // version pass. The format must match to the last character, and of two format members the later
  // one counts.
  const Case cases[] = {
      {"not json", not_preset},
      {"[]", not_preset},
      {R"({"format":"quenlory-preset"})", not_preset},
      {R"({"format":"quenlory-preset","presets":{}})", not_preset},
      {"{" + ok + "}", not_preset},
      {R"({"format":"quenlory-preset ",)" + ok + "}", not_preset},
      {R"({"format":"quenlory-preset",)" + ok + "} x", not_preset},
      {R"({"format":"quenlory-preset","version":2,)" + ok + "}", newer},
      {R"({"format":"quenlory-preset","version":1.5,)" + ok + "}", newer},
      {R"({"format":"quenlory-preset","version":"9",)" + ok + "}", ""},
      {R"({"format":"quenlory-preset","version":0,)" + ok + "}", ""},
      {R"({"format":"quenlory-preset","version":-3,)" + ok + "}", ""},
      {R"({"format":"quenlory-preset",)" + ok + "}", ""},
      {R"({"format":"x","format":"quenlory-preset",)" + ok + "}", ""},
  };
  for (const auto& c : cases) {
    auto r = preset_file::read_presets(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
      EXPECT_EQ(r->size(), 1u) << c.text;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
}

TEST(PresetFile, LeavesOutWhatCannotBeUsed) {
  // Seven elements, two of them usable: light, which counts as enabled because it does not say,
  // and the last color, whose extra member is ignored. An unknown tool, missing params, a
  // non-object or a non-boolean enabled costs just that element.
  const std::string edits =
      R"([{"id":"from-file","tool":"light","params":{"contrast":5}},)"
      R"({"tool":"sparkle","enabled":true,"params":{}},)"
      R"({"tool":"color","enabled":true},)"
      R"(7,"light",)"
      R"({"tool":"color","enabled":"yes","params":{}},)"
      R"({"tool":"color","enabled":false,"params":{"vibrance":3},"extra":[1]}])";
  auto r = read_one(R"({"name":"  Sunny\u3000","group":"\u00a0","parts":"light",)"
                    R"("recipe":{"profile":"vivid","edits":)" +
                    edits + "}}");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 1u);
  const PresetEntry& e = r->front();
  // Trimming also takes the ideographic space U+3000 and the no-break space; a group with nothing
  // left becomes "My presets".
  EXPECT_EQ(e.name, "Sunny");
  EXPECT_EQ(e.group, "My presets");
  // The parts member is a string here, not a list, so it filters nothing and the profile stays.
  EXPECT_EQ(e.recipe.profile, Profile::Vivid);
  ASSERT_EQ(e.recipe.edits.size(), 2u);
  EXPECT_EQ(e.recipe.edits[0].tool, "light");
  EXPECT_TRUE(e.recipe.edits[0].enabled);
  // The id in the file begins with "f", so an "n" shows that it was replaced.
  EXPECT_EQ(e.recipe.edits[0].id.substr(0, 1), "n");
  EXPECT_EQ(e.recipe.edits[0].params, (ParamMap{{"contrast", 5}}));  // not cleaned
  EXPECT_FALSE(e.recipe.edits[1].enabled);

  // The part filter keeps only the tools it names, and the profile only when named.
  auto filtered = read_one(R"({"name":7,"parts":["light",3],"recipe":{"profile":"vivid","edits":)" +
                           edits + "}}");
  ASSERT_TRUE(filtered.ok());
  ASSERT_EQ(filtered->size(), 1u);
  EXPECT_EQ(filtered->front().name, "Preset");
  EXPECT_EQ(filtered->front().recipe.profile, Profile::Standard);
  ASSERT_EQ(filtered->front().recipe.edits.size(), 1u);
  EXPECT_EQ(filtered->front().recipe.edits[0].tool, "light");

  // An empty parts list filters out everything. A profile counts only beside an edits list: vivid
  // with an empty list is kept in the test above, vivid alone is not. Profile names are
  // case-sensitive, so "Vivid" gives none.
  const char* left_out[] = {
      R"({"name":"a","parts":[],"recipe":{"edits":[{"tool":"light","params":{}}]}})",
      R"({"name":"a","recipe":{"profile":"vivid"}})",
      R"({"name":"a","recipe":{"profile":"vivid","edits":{}}})",
      R"({"name":"a","recipe":{"profile":"Vivid","edits":[]}})",
      R"({"name":"a"})",
      R"("preset")",
  };
  for (const char* p : left_out) {
    auto none = read_one(p);
    // Leaving out the only entry is no refusal: the read succeeds with an empty list.
    ASSERT_TRUE(none.ok()) << p;
    EXPECT_TRUE(none->empty()) << p;
  }
}

}  // namespace
}  // namespace quenlory
