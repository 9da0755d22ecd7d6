// The edit pass sequencer: skip rules, skipped tools whose passes are not
// built, the single-pass road and the mix through the edit's mask.
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <set>

#include "contract/json.h"
#include "contract/tools.h"
#include "engine/tool_roads.h"
#include "support.h"

namespace quenlory {
namespace {

using test::edit_of;
using test::engine;
using test::params;
using test::run_edit;

// Runs one edit on a fresh encoder and reads its result back.
TEST(EditSequence, SkippedEditsRecordNothing) {
  // Exposure 1.0 would change the pixels, so only the enabled flag can be what stops this edit.
  Edit disabled = edit_of("light", R"({"exposure": 1.0})");
  disabled.enabled = false;
  // The other reasons to skip: a value that changes nothing, an unknown tool, and a reference
  // picture that the empty inputs passed below do not hold.
  const Edit cases[] = {disabled, edit_of("light", R"({"exposure": 0.0})"),
                        edit_of("nosuchtool", R"({"amount": 50})"),
                        edit_of("match", R"({"amount": 50.0, "asset": "none.jpg"})")};
  for (const Edit& e : cases) {
    const std::vector<float> px = {0.1f, 0.2f, 0.3f, 1, 0.4f, 0.5f, 0.6f, 1};
    // Uploaded anew for each case, because run_edit takes the source by move.
    GpuTex src = test::upload(2, 1, px);
    // Counted after the upload, so that the source texture itself is not part of the difference.
    const auto before = engine().device.stats();
    auto enc = engine().device.create_command_encoder("test");
    GpuTex out = engine().run_edit(enc, std::move(src), e, {});
    const auto after = engine().device.stats();
    EXPECT_EQ(after.textures_created, before.textures_created) << e.tool;
    EXPECT_EQ(after.buffers_created, before.buffers_created) << e.tool;
    engine().queue.submit(enc.finish());
    // A skipped edit still returns a texture that can be read, holding the source pixels.
    test::expect_near_all(test::read(out), px, 1e-3f);
  }
}

TEST(EditSequence, LightExposureDoublesThroughTheSinglePass) {
  const std::vector<float> px = {0.1f, 0.2f, 0.05f, 1, 0.3f, 0.01f, 0.2f, 0.5f};
  auto out = run_edit(px, 2, 1, edit_of("light", R"({"exposure": 1.0})"));
  // One stop doubles red, green and blue, so 0.3 becomes 0.6, while every fourth value, the alpha,
  // stays as it was.
  std::vector<float> want = px;
  for (int i = 0; i < 8; ++i)
    if (i % 4 != 3) want[i] *= 2;
  test::expect_near_all(out, want, 2e-3f);
}

TEST(EditSequence, MaskedEditMixesByTheMask) {
  // A linear gradient from the left edge to the right one over four texels.
  Edit e = edit_of("light", R"({"exposure": 1.0})");
  Mask m;
  MaskNode n;
  // The ends are in fractions of the picture, so the ramp runs along the full width at half
  // height.
  n.shape.v = MaskShape::Linear{{0, 0.5f}, {1, 0.5f}};
  m.nodes.push_back(n);
  e.mask = m;
  const std::vector<float> px(4 * 4, 0.2f);
  auto out = run_edit(px, 4, 1, e);
  for (int x = 0; x < 4; ++x) {
    // t is the texel's centre and mk a falling smoothstep. For x = 0, t = 0.125 and mk is about
    // 0.957, giving 0.391; for x = 3 mk is about 0.043, giving 0.209.
    const float t = (x + 0.5f) / 4, mk = 1 - t * t * (3 - 2 * t);
    EXPECT_NEAR(out[x * 4], 0.2f + 0.2f * mk, 2e-3f) << x;
  }
}

// An edit of the tool that changes something: its first number moved off the
// default, or a tool's own non-default value.
Edit changed(const ToolDef& t) {
  Edit e;
  e.tool = t.id;
  e.params = tools::defaults(t.id);
  for (const ParamDef& p : t.params)
    if (const ParamDef::Num* n = p.num()) {
      // A default that already is the maximum moves to the minimum instead, so the value differs
      // from the default either way.
      e.params.set(p.name(), JsonValue(n->def != n->max ? n->max : n->min));
      break;
    }
  // From here on, tools that need more than a moved number get their own values. Curves, clone and
  // sky replace the whole map, while match and background keep the defaults and set one name.
  if (t.id == "curves") e.params = params(R"({"rgb": [[0, 0.1], [1, 1]]})");
  if (t.id == "clone")
    e.params = params(R"({"spots": [{"from": [0.2, 0.5], "to": [0.8, 0.5], "size": 0.5}]})");
  // This name and "sky.png" below must match the keys that every_input fills, or the edit would be
  // skipped for want of its picture.
  if (t.id == "match") e.params.set("asset", JsonValue(std::string("ref.jpg")));
  if (t.id == "background") e.params.set("mode", JsonValue(std::string("color")));
  if (t.id == "sky") e.params = params(R"({"asset": "sky.png"})");
  return e;
}

// The tools whose passes exist; every other tool is skipped with one warning
// until its passes are built, and then joins this list.
const std::set<std::string> kRendered = {
    "light",      "balance",   "curves",    "color",    "hsl",     "grade",    "bw",
    "harmony",    "vignette",  "foliage",   "toning",   "matte",   "grain",    "structure",
    "sharpen",    "enhance",   "dodgeburn", "dramatic", "highkey", "lut",      "overlay",
    "depthlight", "aidenoise", "aisharpen", "restore",  "body",    "mystical", "starlight",
    "glow",       "neon",      "blur",      "match",    "clone",   "studio",   "bokeh",
    "background", "face",      "skin",      "dehaze",   "fog",     "relight",  "denoise",
    "lens",       "sky",       "sunrays",   "twilight", "golden",  "water",    "supercontrast"};

// What every tool may need: its maps, a face, a reference and a sky picture.
RenderInputs every_input() {
  RenderInputs in;
  for (Aux k : {Aux::Subject, Aux::Person, Aux::Skin})
    in.maps[k] = engine().upload_gray8(2, 1, std::vector<uint8_t>{255, 40});
  // One column of two texels, the upper one full and the lower one empty.
  const std::vector<uint8_t> top = {255, 0};
  for (Aux k : {Aux::Sky, Aux::Water, Aux::Depth}) in.maps[k] = engine().upload_gray8(1, 2, top);
  // Spreads the points over 7 columns and 11 rows inside the picture, x from 0.3 to 0.7 and y from
  // 0.2 to 0.8, so that the face has an extent instead of being a single spot.
  std::vector<std::array<float, 2>> face(478, {0.5f, 0.5f});
  for (size_t i = 0; i < face.size(); ++i)
    face[i] = {0.3f + 0.4f * float(i % 7) / 6, 0.2f + 0.6f * float(i % 11) / 10};
  in.faces.push_back(face);
  in.pictures["ref.jpg"] = engine().upload_rgba8(1, 1, std::vector<uint8_t>{200, 90, 40, 255});
  in.skies.emplace("sky.png", engine().upload_rgba8(1, 1, std::vector<uint8_t>{90, 140, 230, 255}));
  return in;
}

TEST(EditSequence, EveryToolRendersOrIsSkippedWithOneWarning) {
  // Collects the log lines in memory; it keeps the last 256, and the count of warnings at the end
  // reads them from there.
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
  spdlog::default_logger()->sinks().push_back(sink);
  const auto level = spdlog::default_logger()->level();
  // Lets warnings through whatever level the process runs at; the old level is put back after the
  // loop.
  spdlog::default_logger()->set_level(spdlog::level::warn);
  // A tool warns once and is then remembered, so warnings from earlier tests have to be forgotten
  // or they would be missing from the count.
  roads::forget_warnings();
  const std::vector<float> px = {0.2f, 0.3f, 0.4f, 1, 0.6f, 0.5f, 0.1f, 1};
  const RenderInputs in = every_input();
  // The second round must render the same tools again but add no further warning.
  for (int round = 0; round < 2; ++round)
    for (const ToolDef& t : tools::tool_table()) {
      const Edit e = changed(t);
      // A tool whose changed edit is still neutral is skipped without a warning, and the expected
      // count below uses the same condition.
      if (tools::is_neutral(e.tool, e.params)) continue;
      GpuTex src = test::upload(2, 1, px);
      const auto before = engine().device.stats().buffers_created;
      auto enc = engine().device.create_command_encoder("test");
      GpuTex out = engine().run_edit(enc, std::move(src), e, in);
      // A pass that runs creates a buffer and a skipped tool creates none, so the counter tells
      // the two apart without looking at pixels. The checks use EXPECT, so a failing tool still
      // reaches the lines that restore the logger.
      const bool ran = engine().device.stats().buffers_created > before;
      engine().queue.submit(enc.finish());
      EXPECT_EQ(ran, kRendered.count(t.id) == 1) << t.id;
      if (!ran) test::expect_near_all(test::read(out), px, 1e-3f);
      engine().release_target(std::move(out));
    }
  spdlog::default_logger()->set_level(level);
  // Takes off the sink pushed above, which must still be the last one in the list.
  spdlog::default_logger()->sinks().pop_back();

  std::map<std::string, int> warned;
  for (const std::string& line : sink->last_formatted())
    for (const ToolDef& t : tools::tool_table())
      if (line.find("the " + t.id + " tool is not rendered") != std::string::npos) ++warned[t.id];
  for (const ToolDef& t : tools::tool_table()) {
    const Edit e = changed(t);
    const bool skipped = !tools::is_neutral(e.tool, e.params) && !kRendered.count(t.id);
    // Indexing the map gives 0 for a tool that never warned.
    EXPECT_EQ(warned[t.id], skipped ? 1 : 0) << t.id;
  }
}

}  // namespace
}  // namespace quenlory
