// What recipes need, where assets resolve from (and from where they may
// not), loading pictures once, and the overlay and sky placement.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "codecs/gain.h"
#include "codecs/patch.h"
#include "contract/json.h"
#include "engine/place.h"
#include "support.h"

namespace quenlory {
namespace {

namespace fs = std::filesystem;

// A failed EXPECT lets the test run on, so bad JSON yields an empty map instead of a null
// dereference.
ParamMap params(std::string_view json) {
  auto v = parse_json(json);
  EXPECT_TRUE(v.ok() && v->as_object());
  return v.ok() && v->as_object() ? *v->as_object() : ParamMap{};
}

Edit edit_of(std::string_view tool, std::string_view json) {
  Edit e;
  e.tool = std::string(tool);
  e.params = params(json);
  return e;
}

// Only the target is set; the node keeps its default operation and opacity, which play no part in
// working out needs.
MaskNode ai_node(Aux target) {
  MaskNode n;
  n.shape.v = MaskShape::Ai{target};
  return n;
}

using Assets = std::vector<std::pair<AssetKind, std::string>>;

TEST(Needs, EditsMasksLayersAndProfile) {
  Recipe r;
  r.profileAsset = "/profiles/cam.dcp";
  r.edits.push_back(edit_of("sky", R"({"amount": 50.0})"));
  r.edits.push_back(edit_of("lut", R"({"asset": "teal", "amount": 50.0})"));
  r.edits.push_back(edit_of("film", R"({"asset": "teal", "amount": 50.0})"));
  r.edits.push_back(edit_of("overlay", R"({"asset": "teal", "behind": "true", "sky": true})"));
  // Disabled, yet its mask still counts for the maps. Landmarks are reported through a flag of
  // their own and do not appear in the aux list.
  Edit off = edit_of("light", R"({"exposure": 1.0})");
  off.enabled = false;
  off.mask = Mask{};
  off.mask->nodes = {ai_node(Aux::Water), ai_node(Aux::Landmarks)};
  r.edits.push_back(off);
  r.edits.push_back(edit_of("erase", R"({"result": ""})"));
  r.edits.push_back(edit_of("restore", R"({"result": "/tmp/r.png", "amount": 50.0})"));
  r.edits.push_back(edit_of("structure", R"({"amount": 20.0})"));
  r.edits.push_back(edit_of("blur", R"({"amount": 20.0, "type": "tilt"})"));
  // A disabled layer is skipped entirely, so "nope" must not turn up among the assets.
  Layer hidden;
  hidden.enabled = false;
  hidden.kind = LayerKind::Image;
  hidden.asset = "nope";
  Layer shown;
  shown.kind = LayerKind::Image;
  shown.asset = "paper";
  shown.mask = Mask{};
  shown.mask->nodes = {ai_node(Aux::Sky)};
  shown.edits.push_back(edit_of("match", R"({"asset": "ref", "amount": 50.0})"));
  r.layers = {hidden, shown};

  const RecipeNeeds n = needs::recipe_needs(r);
  // Order of first use: the profile, the edits, then the layer's picture before its edits.
  // Duplicates merge by kind and name: lut and film share one Lut "teal", while the overlay's
  // Picture "teal" is separate. An empty sky name is kept because it stands for the first sky,
  // whereas erase with an empty result needs nothing.
  EXPECT_EQ(n.assets, (Assets{{AssetKind::Profile, "/profiles/cam.dcp"},
                              {AssetKind::Sky, ""},
                              {AssetKind::Lut, "teal"},
                              {AssetKind::Picture, "teal"},
                              {AssetKind::Gain, "/tmp/r.png"},
                              {AssetKind::Picture, "paper"},
                              {AssetKind::Picture, "ref"}}));
  // sky: sky, water, depth; overlay: sky only (behind is text); the disabled edit's
  // mask: water and landmarks; structure: person; the tilt blur: no subject.
  std::vector<Aux> want = {Aux::Sky, Aux::Water, Aux::Depth, Aux::Person};
  // The blur's needs come from the tool table, so the test follows changes there; subject is left
  // out for the tilt type and maps already listed are not repeated.
  if (const ToolDef* blur = tools::find_tool("blur"))
    for (Aux a : blur->needs)
      if (a != Aux::Subject && std::find(want.begin(), want.end(), a) == want.end())
        want.push_back(a);
  EXPECT_EQ(n.aux, want);
  EXPECT_TRUE(n.needs_landmarks);
}

class AssetFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name make the folder unique, so tests running side by side do not delete
    // each other's files.
    dir = fs::temp_directory_path() /
          ("quenlory-assets-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir / "results");
    for (const char* f : {"a-sky.png", "b-sky.png", "glow.png", "cup.png"}) make_png(dir / f);
    make_png(dir / "results" / "gain.png");
    make_png(dir / "elsewhere.png");
    // The file exists but holds no valid profile: enough for resolving a path, while loading it
    // has to fail.
    std::ofstream(dir / "cam.dcp") << "x";
    assets.skies = {{"a-sky", dir / "a-sky.png"}, {"b-sky", dir / "b-sky.png"}};
    // "same" is listed under both overlays and objects with different files, which shows which
    // list is searched first.
    assets.overlays = {{"glow", dir / "glow.png"}, {"same", dir / "glow.png"}};
    assets.objects = {{"cup", dir / "cup.png"}, {"same", dir / "cup.png"}};
    assets.results_dir = dir / "results";
    assets.chosen_profiles = {dir / "cam.dcp"};
  }
  // Runs after a failed test too, so nothing is left in the temporary folder.
  void TearDown() override { fs::remove_all(dir); }
  static void make_png(const fs::path& p) {
    // Needs ImageMagick's convert on the path. The ASSERT below returns only from make_png, so
    // SetUp carries on after a failure.
    const std::string cmd = "convert -size 6x4 xc:'#4080c0' '" + p.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Drops the resolved name and keeps the path; nullopt means the asset did not resolve.
  std::optional<fs::path> path_of(AssetKind k, const std::string& name) {
    auto r = needs::resolve_asset(assets, k, name);
    return r ? std::optional(r->second) : std::nullopt;
  }
  fs::path dir;
  BuiltinAssets assets;
};

TEST_F(AssetFolder, ResolvesFromListsAndOnlyTrustedPaths) {
  // An empty name takes the first entry of the list. Other names have to match exactly, so a
  // capital letter is enough to miss.
  EXPECT_EQ(path_of(AssetKind::Sky, ""), dir / "a-sky.png");
  EXPECT_EQ(path_of(AssetKind::Sky, "b-sky"), dir / "b-sky.png");
  EXPECT_EQ(path_of(AssetKind::Sky, "B-sky"), std::nullopt);
  EXPECT_EQ(path_of(AssetKind::Picture, "same"), dir / "glow.png");  // overlays first
  EXPECT_EQ(path_of(AssetKind::Picture, "cup"), dir / "cup.png");
  // The fixture lists no LUTs, so here an empty name has no first entry to fall back on.
  EXPECT_EQ(path_of(AssetKind::Lut, ""), std::nullopt);
  EXPECT_EQ(path_of(AssetKind::Gain, (dir / "results" / "gain.png").string()),
            dir / "results" / "gain.png");
  EXPECT_EQ(path_of(AssetKind::Profile, (dir / "cam.dcp").string()), dir / "cam.dcp");
  EXPECT_EQ(path_of(AssetKind::Picture, (dir / "results" / "gain.png").string()),
            dir / "results" / "gain.png");  // an object mask the program computed
  // A file in the results folder serves as gain or picture, but a sky may not come from there.
  EXPECT_EQ(path_of(AssetKind::Sky, (dir / "results" / "gain.png").string()), std::nullopt);
  // Paths anywhere else resolve as missing, whatever the kind.
  const std::string outside = (dir / "elsewhere.png").string();
  // The file exists and is a readable picture, so it is refused for its place alone.
  for (AssetKind k : {AssetKind::Sky, AssetKind::Picture, AssetKind::Lut, AssetKind::Gain,
                      AssetKind::Patch, AssetKind::Profile})
    EXPECT_EQ(path_of(k, outside), std::nullopt) << int(k);
  // The text starts with the results folder but ".." leads out of it; a plain prefix comparison
  // would accept this path.
  EXPECT_EQ(path_of(AssetKind::Gain, (dir / "results" / ".." / "elsewhere.png").string()),
            std::nullopt);
  EXPECT_EQ(path_of(AssetKind::Profile, (dir / "missing.dcp").string()), std::nullopt);
  // The results folder itself is no file and must not pass as a gain.
  EXPECT_EQ(path_of(AssetKind::Gain, (dir / "results").string()), std::nullopt);
  // An export's own results are gains accepted exactly where they lie.
  assets.export_results = {dir / "elsewhere.png"};
  EXPECT_EQ(path_of(AssetKind::Gain, outside), dir / "elsewhere.png");
  // An export result counts as a gain only, and the entry covers that one file: glow.png in the
  // same folder stays refused.
  EXPECT_EQ(path_of(AssetKind::Patch, outside), std::nullopt);
  EXPECT_EQ(path_of(AssetKind::Gain, (dir / "glow.png").string()), std::nullopt);
}

TEST_F(AssetFolder, PickedPicturesResolveForTheirKindOnly) {
  const std::string picked = (dir / "elsewhere.png").string();
  assets.chosen_pictures = {dir / "elsewhere.png"};
  EXPECT_EQ(path_of(AssetKind::Picture, picked), dir / "elsewhere.png");
  // The pick is recognised by the file it points to, while the returned path keeps the spelling
  // that was asked for. Path comparison goes element by element, so the expected value needs the
  // "." as well.
  EXPECT_EQ(path_of(AssetKind::Picture, (dir / "." / "elsewhere.png").string()),
            dir / "." / "elsewhere.png");  // the same file by another spelling
  for (AssetKind k :
       {AssetKind::Sky, AssetKind::Lut, AssetKind::Gain, AssetKind::Patch, AssetKind::Profile})
    EXPECT_EQ(path_of(k, picked), std::nullopt) << int(k);
  // glow.png is reachable through its list name; its full path was never picked and so does not
  // resolve.
  EXPECT_EQ(path_of(AssetKind::Picture, (dir / "glow.png").string()), std::nullopt);
  // A profile picked by the user is no picture.
  EXPECT_EQ(path_of(AssetKind::Picture, (dir / "cam.dcp").string()), std::nullopt);
}

TEST_F(AssetFolder, PickedSkiesAndLutsResolveForTheirKindOnly) {
  std::ofstream(dir / "own.cube") << "LUT_3D_SIZE 2\n";
  const std::string sky = (dir / "elsewhere.png").string(), cube = (dir / "own.cube").string();
  // Checked before picking, so the later successes are due to the picks and not to the folder.
  EXPECT_EQ(path_of(AssetKind::Sky, sky), std::nullopt);
  EXPECT_EQ(path_of(AssetKind::Lut, cube), std::nullopt);
  assets.chosen_skies = {dir / "elsewhere.png"};
  assets.chosen_luts = {dir / "own.cube"};
  EXPECT_EQ(path_of(AssetKind::Sky, sky), dir / "elsewhere.png");
  EXPECT_EQ(path_of(AssetKind::Lut, cube), dir / "own.cube");
  EXPECT_EQ(path_of(AssetKind::Sky, "b-sky"), dir / "b-sky.png");  // the lists still come first
  // Each pick counts for its own kind only, and only where it lies.
  EXPECT_EQ(path_of(AssetKind::Picture, sky), std::nullopt);
  EXPECT_EQ(path_of(AssetKind::Lut, sky), std::nullopt);
  EXPECT_EQ(path_of(AssetKind::Sky, cube), std::nullopt);
  EXPECT_EQ(path_of(AssetKind::Sky, (dir / "glow.png").string()), std::nullopt);
  EXPECT_EQ(path_of(AssetKind::Lut, (dir / "results" / ".." / "cam.dcp").string()), std::nullopt);
  // The pick stays in the list, but the file is looked for at each call, so a deleted one counts
  // as missing.
  fs::remove(dir / "own.cube");
  EXPECT_EQ(path_of(AssetKind::Lut, cube), std::nullopt);
}

TEST_F(AssetFolder, PicturesLoadOnceUnderTheirResolvedName) {
  RenderInputs in;
  Engine& e = test::engine();
  EXPECT_TRUE(e.ensure_builtin_asset(assets, AssetKind::Sky, "", in));
  // The empty name was resolved first and the picture stored as "a-sky", which lets the next call
  // find it under that name.
  ASSERT_EQ(in.skies.count("a-sky"), 1u);
  const auto made = e.device.stats().textures_created;
  EXPECT_TRUE(e.ensure_builtin_asset(assets, AssetKind::Sky, "a-sky", in));
  // The texture counter shows that the second request uploaded nothing.
  EXPECT_EQ(e.device.stats().textures_created, made);
  EXPECT_TRUE(e.ensure_builtin_asset(assets, AssetKind::Picture, "cup", in));
  EXPECT_EQ(in.pictures.count("cup"), 1u);
  EXPECT_FALSE(e.ensure_builtin_asset(assets, AssetKind::Picture, "mug", in));
  // The name still resolves, so this failure comes from decoding. The size check below shows that
  // no half-loaded entry stays behind.
  std::ofstream(dir / "b-sky.png", std::ios::trunc) << "not a picture";
  EXPECT_FALSE(e.ensure_builtin_asset(assets, AssetKind::Sky, "b-sky", in));
  EXPECT_EQ(in.skies.size(), 1u);
}

TEST_F(AssetFolder, LutsGainsAndPatchesLoadWithTheirSizes) {
  // An identity table with red running fastest: 2 * 2 * 2 = 8 rows. The broken one below promises
  // the same size but has one row.
  std::ofstream(dir / "teal.cube") << "LUT_3D_SIZE 2\n"
                                      "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
  std::ofstream(dir / "bad.cube") << "LUT_3D_SIZE 2\n0 0 0\n";
  // The broken table is put first so that an empty name picks it.
  assets.luts = {{"bad", dir / "bad.cube"}, {"teal", dir / "teal.cube"}};
  LinearImage a, b;
  a.width = b.width = 3;
  a.height = b.height = 2;
  // 3 * 2 texels with four floats each make 24 values.
  a.pixels.assign(24, 0.25f);
  b.pixels.assign(24, 0.5f);
  const fs::path gain = dir / "results" / "g.png", patch = dir / "results" / "p.png";
  ASSERT_TRUE(gain::write_gain_png(gain.string(), a, b, 4).ok());
  ErasePatch ep;
  // The patch's size and place are given against a 100 x 50 frame, so the loader can turn them
  // into fractions.
  ep.frame_width = 100;
  ep.frame_height = 50;
  ep.x = 10;
  ep.y = 5;
  ep.width = 4;
  ep.height = 2;
  ep.values.assign(4 * 2 * 4, 0.5f);
  ASSERT_TRUE(patch::write_patch_png(patch.string(), ep).ok());

  RenderInputs in;
  Engine& e = test::engine();
  EXPECT_TRUE(e.ensure_builtin_asset(assets, AssetKind::Lut, "teal", in));
  EXPECT_EQ(in.luts["teal"].size, 2u);
  // The lattice is laid out flat as size slices side by side, so the width is size * size: 2 * 2
  // here and 17 * 17 for the profile below.
  EXPECT_EQ(in.luts["teal"].tex.width, 4u);
  EXPECT_FALSE(e.ensure_builtin_asset(assets, AssetKind::Lut, "bad", in));
  EXPECT_FALSE(e.ensure_builtin_asset(assets, AssetKind::Lut, "", in));  // the first one is broken
  EXPECT_EQ(in.luts.size(), 1u);

  EXPECT_TRUE(e.ensure_builtin_asset(assets, AssetKind::Gain, gain.string(), in));
  EXPECT_EQ(in.gains[gain.string()].width, 3u);
  // The path is accepted for patches as well, but the file holds a gain, so reading it as a patch
  // fails.
  EXPECT_FALSE(e.ensure_builtin_asset(assets, AssetKind::Patch, gain.string(), in));
  EXPECT_TRUE(e.ensure_builtin_asset(assets, AssetKind::Patch, patch.string(), in));
  // Left, top, width and height as fractions of the frame: 10 / 100, 5 / 50, 4 / 100 and 2 / 50.
  EXPECT_EQ(in.patch_rects[patch.string()], (std::array<float, 4>{0.1f, 0.1f, 0.04f, 0.04f}));
  EXPECT_FALSE(e.ensure_builtin_asset(assets, AssetKind::Profile, (dir / "cam.dcp").string(), in));
  EXPECT_TRUE(in.dcp_luts.empty());
  // A real camera profile the user chose bakes into a 17-point lattice.
  const fs::path real = dir / "100D.dcp";
  // Needs the RawTherapee profiles installed at this path; copy_file throws when the file is
  // absent.
  fs::copy_file("/usr/share/rawtherapee/dcpprofiles/Canon EOS 100D.dcp", real);
  assets.chosen_profiles.push_back(real);
  EXPECT_TRUE(e.ensure_builtin_asset(assets, AssetKind::Profile, real.string(), in));
  EXPECT_EQ(in.dcp_luts[real.string()].size, 17u);
  EXPECT_EQ(in.dcp_luts[real.string()].tex.width, 17u * 17u);
}

TEST(Place, Overlay) {
  PassUniforms u;
  place::place_overlay(u, ParamMap{}, 400, 100, 200, 100);
  // With no parameters the amount is 80 percent and the remaining slots are 0; the overlay is
  // centred and not turned.
  EXPECT_EQ(u.p0, (Vec4{0.8f, 0, 0, 0}));
  EXPECT_EQ(u.p1, (Vec4{0.5f, 0.5f, 0, 0}));
  // The picture covers the frame: 400 x 100 already fills the height of 100, so it keeps its size
  // and overhangs the width of 200.
  EXPECT_EQ(u.p2, (Vec4{400, 100, 200, 100}));  // twice the frame's aspect: cut at the sides
  // Both "Screen" and "lighten" give blend 0, as with no blend named, and "soft light" gives 3.
  // The text "true" does not switch behind on, while the boolean sets sky. Positions map as 0.5 +
  // value / 200, so 100 gives 1 and -100 gives 0; degrees become radians.
  struct Case {
    const char* json;
    Vec4 p0, p1;
  } cases[] = {
      {R"({"blend": "Screen"})", {0.8f, 0, 0, 0}, {0.5f, 0.5f, 0, 0}},
      {R"({"blend": "lighten"})", {0.8f, 0, 0, 0}, {0.5f, 0.5f, 0, 0}},
      {R"({"blend": "soft light", "behind": "true", "sky": true})",
       {0.8f, 3, 0, 1},
       {0.5f, 0.5f, 0, 0}},
      {R"({"x": 100, "y": -100, "rotate": 180, "amount": 50})",
       {0.5f, 0, 0, 0},
       {1, 0, 3.1415927f, 0}},
  };
  // The uniforms are reused between cases, so a slot that is not written again would carry a value
  // over from the case before.
  for (const Case& c : cases) {
    place::place_overlay(u, params(c.json), 10, 10, 10, 10);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(u.p0[i], c.p0[i], 1e-6) << c.json;
      EXPECT_NEAR(u.p1[i], c.p1[i], 1e-6) << c.json;
    }
  }
  place::place_overlay(u, params(R"({"scale": 50})"), 0, 0, 300, 100);
  // A picture of size 0 x 0 counts as a square: covering 300 x 100 takes 300 x 300, and scale 50
  // halves it to 150.
  EXPECT_EQ(u.p2, (Vec4{150, 150, 300, 100}));
}

TEST(Place, Sky) {
  PassUniforms u;
  place::place_sky(u, ParamMap{}, 0, 0);
  EXPECT_EQ(u.p0, (Vec4{1, 0, 0, 0.4f}));
  EXPECT_EQ(u.p1, (Vec4{0.2f, 0.2f, 0, 0}));
  EXPECT_EQ(u.p2, (Vec4{0.5f, 0.5f, 0, 0}));
  // Sizes of zero are raised to 1, so whatever divides by them stays finite.
  EXPECT_EQ(u.p3, (Vec4{1, 1, 0, 0}));
  place::place_sky(u, params(R"({"horizon": 100, "flip": true, "offsetX": -20})"), 1600, 900);
  // Horizon at 100 ends up as 0.35 and the offset as a plain hundredth, -20 to -0.2, where the
  // overlay's x and y are halved and centred. The flip is passed on as 1.
  EXPECT_NEAR(u.p2[2], 0.35f, 1e-6);
  EXPECT_EQ(u.p1[3], 1);
  EXPECT_NEAR(u.p1[2], -0.2f, 1e-6);
  EXPECT_EQ(u.p3, (Vec4{1600, 900, 0, 0}));
}

}  // namespace
}  // namespace quenlory
