// The built-in preset list: order, profiles, edits as written, values inside
// the tools' ranges; and the reader of one entry.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "contract/presets.h"
#include "contract/tools.h"

namespace quenlory {
namespace {

// Checks the built-in preset list as data, then the reader that turns one parsed JSON entry into a
// raw preset. The list tests walk builtin_presets() by position or fetch single presets by id
// through this helper, which hands out references into the shared list. An unknown id is recorded
// as a failure and answered with the first preset, so the calling test can go on without a null
// check. The reader tests are independent of the list: they parse short texts and pass the values
// to presets::read_raw.
const Preset& find(std::string_view id) {
  for (const Preset& p : presets::builtin_presets()) {
    if (p.id == id) return p;
  }
  ADD_FAILURE() << "no preset " << id;
  return presets::builtin_presets().front();
}

TEST(BuiltinPresets, ListOrderGroupsAndProfiles) {
  const auto& list = presets::builtin_presets();
  // Stops the test on a wrong count, before the loops index the list by fixed positions.
  ASSERT_EQ(list.size(), 78u);
  // Both calls must give the same object, because references taken from the list are kept after
  // the call that returned it.
  EXPECT_EQ(&list, &presets::builtin_presets());
  EXPECT_EQ(list.front().id, "clean-natural");
  EXPECT_EQ(list.back().id, "room-clean-lines");

  const std::vector<std::pair<std::string, Profile>> profiled = {
      {"clean-natural", Profile::Standard},  {"golden-coast", Profile::Landscape},
      {"alpine-crisp", Profile::Vivid},      {"soft-portrait", Profile::Portrait},
      {"editorial-bw", Profile::Monochrome}, {"cinematic-matte", Profile::Classic},
      {"dramatic-mood", Profile::Standard},  {"soft-dream", Profile::Portrait}};
  for (std::size_t i = 0; i < profiled.size(); ++i) {
    EXPECT_EQ(list[i].id, profiled[i].first);
    EXPECT_EQ(list[i].recipe.profile, profiled[i].second) << list[i].id;
  }
  // Then the families, each in one run, in this order.
  const std::vector<std::string> families = {"everyday-", "portrait-", "land-", "gold-",
                                             "night-",    "film-",     "bw-",   "travel-",
                                             "food-",     "product-",  "room-"};
  std::vector<std::string> seen;
  std::map<std::string, int> groups;
  std::set<std::string> ids;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Preset& p = list[i];
    EXPECT_TRUE(ids.insert(p.id).second) << p.id;
    ++groups[p.group];
    // The id and group checks above cover the whole list; the checks below skip the first eight
    // presets, whose profiles were compared by position.
    if (i < profiled.size()) continue;
    EXPECT_EQ(p.recipe.profile, Profile::Standard) << p.id;
    // The family keeps its hyphen: "food-cafe" has it at index 4, so five characters give "food-".
    // An id without a hyphen gives an empty family, since npos + 1 wraps to 0, and then fails the
    // comparison with families.
    std::string family = p.id.substr(0, p.id.find('-') + 1);
    // A name is added only when the family changes, so a family split into two runs would appear
    // twice and fail.
    if (seen.empty() || seen.back() != family) seen.push_back(family);
  }
  EXPECT_EQ(seen, families);
  // The counts add up to 78, and comparing whole maps also catches a group name that is not listed
  // here.
  EXPECT_EQ(groups, (std::map<std::string, int>{{"Everyday", 8},
                                                {"Landscape", 10},
                                                {"Portrait", 8},
                                                {"Black and white", 8},
                                                {"Film moods", 13},
                                                {"Creative", 2},
                                                {"Golden light", 5},
                                                {"Night and city", 7},
                                                {"Travel", 5},
                                                {"Food", 4},
                                                {"Product", 4},
                                                {"Interiors", 4}}));
  EXPECT_EQ(find("food-cafe").name, "Café");
  EXPECT_EQ(find("bw-dark-sky").name, "Dark sky, light stone");
}

TEST(BuiltinPresets, EditsHoldExactlyTheWrittenValues) {
  const Preset& bw = find("editorial-bw");
  ASSERT_EQ(bw.recipe.edits.size(), 3u);
  EXPECT_EQ(bw.recipe.edits[0].tool, "bw");
  EXPECT_EQ(bw.recipe.edits[1].tool, "light");
  EXPECT_EQ(bw.recipe.edits[2].tool, "grain");
  EXPECT_EQ(bw.recipe.edits[1].params,
            ParamMap({{"blacks", -15}, {"contrast", 28}, {"whites", 12}}));
  // This "enabled" is a parameter of the bw tool, separate from the enabled flag of the edit.
  EXPECT_EQ(bw.recipe.edits[0].params, ParamMap({{"blue", -25}, {"enabled", true}, {"red", 15}}));

  const ParamMap& honey = find("gold-honey").recipe.edits[0].params;
  EXPECT_EQ(honey, ParamMap({{"temp", 18.6}, {"tint", 2}}));

  const Preset& slate = find("film-slate");
  ASSERT_EQ(slate.recipe.edits.size(), 3u);
  EXPECT_EQ(slate.recipe.edits[1].tool, "hsl");
  for (const Preset& p : presets::builtin_presets()) {
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    if (p.id.rfind("film-", 0) != 0) continue;
    ASSERT_FALSE(p.recipe.edits.empty());
    EXPECT_EQ(p.recipe.edits.front().tool, "lut") << p.id;
    // Five characters are the length of "film-", so film-slate must name the asset "slate".
    EXPECT_EQ(tools::param_str(p.recipe.edits.front().params, "asset", ""), p.id.substr(5));
    EXPECT_EQ(p.recipe.edits.back().tool, "grain") << p.id;
  }
}

// Every value lies in its parameter's range and has the right kind, so
// cleaning changes nothing but the number kind; no preset repeats another.
TEST(BuiltinPresets, ParamsAreCleanAndDistinct) {
  // Edit ids must be unique across all presets, not just within one.
  std::set<std::string> ids;
  std::set<std::string> looks;
  for (const Preset& p : presets::builtin_presets()) {
    EXPECT_FALSE(p.recipe.edits.empty()) << p.id;
    // Preset files carry neither layers nor a profile asset, so a built-in preset that had them
    // would not survive being written and read.
    EXPECT_TRUE(p.recipe.layers.empty()) << p.id;
    EXPECT_FALSE(p.recipe.profileAsset.has_value()) << p.id;
    // The look joins the profile with the tool and parameters of each edit. Ids stay out of it, or
    // two presets with equal settings would never be seen as repeats.
    std::string look = std::string(profile_to_str(p.recipe.profile));
    for (const Edit& e : p.recipe.edits) {
      EXPECT_TRUE(ids.insert(e.id).second) << e.id;
      EXPECT_TRUE(e.enabled);
      EXPECT_FALSE(e.mask.has_value());
      ASSERT_NE(tools::find_tool(e.tool), nullptr) << p.id << " " << e.tool;
      ParamMap clean = tools::clean_params(e.tool, e.params);
      for (const auto& [key, value] : e.params) {
        const JsonValue* cleaned = clean.find(key);
        ASSERT_NE(tools::find_tool(e.tool)->find_param(key), nullptr) << p.id << " " << key;
        // Numbers are compared as doubles because cleaning may turn an integer such as 28 into
        // 28.0; other values must stay exactly equal.
        if (value.is_number()) {
          EXPECT_EQ(cleaned->as_f64(), value.as_f64()) << p.id << " " << e.tool << "." << key;
        } else {
          EXPECT_EQ(*cleaned, value) << p.id << " " << e.tool << "." << key;
        }
      }
      // An edit that has no effect after cleaning does not belong in a preset.
      EXPECT_FALSE(tools::is_neutral(e.tool, clean)) << p.id << " " << e.tool;
      look += e.tool + write_json(JsonValue(e.params));
    }
    EXPECT_TRUE(looks.insert(look).second) << p.id << " repeats another preset";
  }
}

TEST(PresetReader, FormsAndRefusals) {
  // The texts given to this helper must be well-formed JSON without repeated keys, so that a
  // refusal below comes from read_raw and not from the parser.
  auto parse = [](std::string_view text) {
    auto v = parse_json(text, {.duplicates = JsonDuplicates::Error});
    EXPECT_TRUE(v.ok()) << text;
    return presets::read_raw(v.value());
  };
  auto obj =
      parse(R"({"id":"a","name":"A","group":"G","note":1,"tools":[["light",{"contrast":5}]]})");
  ASSERT_TRUE(obj.ok()) << obj.error();
  EXPECT_EQ(obj->profile, std::nullopt);
  ASSERT_EQ(obj->tools.size(), 1u);
  EXPECT_EQ(obj->tools[0].first, "light");
  EXPECT_EQ(obj->tools[0].second, ParamMap({{"contrast", 5}}));

  // The array form goes by position: id, name, group, profile, tools.
  auto arr = parse(R"(["a","A","G","vivid",[["color",{}],["light",{}]]])");
  ASSERT_TRUE(arr.ok()) << arr.error();
  EXPECT_EQ(arr->profile, Profile::Vivid);
  EXPECT_EQ(arr->tools.size(), 2u);

  // The object form may omit the profile but not the tools, and the array form may omit neither.
  // Each tool is a pair of exactly a string and its parameters, so one or three members are
  // refused. "Vivid" fails because profile names are case-sensitive.
  for (std::string_view bad : {
           R"({"id":"a","name":"A","group":"G"})",
           R"({"id":"a","name":"A","group":7,"tools":[]})",
           R"({"id":"a","name":"A","group":"G","profile":"Vivid","tools":[]})",
           R"({"id":"a","name":"A","group":"G","tools":[["light"]]})",
           R"({"id":"a","name":"A","group":"G","tools":[["light",{},1]]})",
           R"({"id":"a","name":"A","group":"G","tools":[[3,{}]]})",
           R"(["a","A","G",[]])",
           R"("a")",
       }) {
    EXPECT_FALSE(parse(bad).ok()) << bad;
  }
  // A repeated key is stopped by the parser in this mode and never gets as far as read_raw.
  EXPECT_FALSE(parse_json(R"({"id":"a","id":"b"})", {.duplicates = JsonDuplicates::Error}).ok());
}

}  // namespace
}  // namespace quenlory
