// Runs of single-pass tools drawn in one pass give the pixels of the same
// edits run one pass each, on a photographic picture made by ImageMagick.
#include <cmath>

#include "codecs/lut.h"
#include "engine/look.h"
#include "engine/shaders.h"
#include "engine/uniforms.h"
#include "lib/joined_pass.h"
#include "plasma_photo.h"
#include "scene_maps.h"
#include "special_faces.h"
#include "support.h"

namespace quenlory {
namespace {

using test::edit_of;
using test::engine;

constexpr uint32_t kW = 240, kH = 160;

// Plasma with noise, stretched past 0 and 1 so that the half-float rounding
// between the tools meets large and negative values too; empty when
// ImageMagick fails.
std::vector<float> photo() {
  std::vector<float> px = test::plasma_photo(
      kW, kH, "-seed 4 plasma:fractal -blur 0x1 -seed 8 -attenuate 0.4 +noise Gaussian");
  for (size_t i = 0; i < px.size(); ++i)
    if (i % 4 != 3) px[i] = px[i] * 1.6f - 0.03f;
  return px;
}

RenderInputs luts() {
  RenderInputs in;
  std::string cube = "LUT_3D_SIZE 3\n";
  for (int b = 0; b < 3; ++b)
    for (int g = 0; g < 3; ++g)
      for (int r = 0; r < 3; ++r)
        cube += std::to_string(0.1 + 0.4 * g) + " " + std::to_string(0.5 * b) + " " +
                std::to_string(0.05 + 0.45 * r) + "\n";
  auto lut = CubeLut::parse(cube);
  EXPECT_TRUE(lut.ok());
  LutStrip strip = lut->to_strip_rgba32f();
  in.luts.emplace("turn.cube", LutTex{test::upload(strip.width, strip.height, strip.pixels), 3});
  return in;
}

struct Rendered {
  std::vector<float> px;
  uint64_t passes = 0;  // uniform buffers made: one a pass, two a joined one
};

Rendered render(const std::vector<float>& px, const std::vector<Edit>& edits,
                const RenderInputs& in, bool joined) {
  Engine& e = engine();
  const uint64_t before = e.device.stats().buffers_created;
  std::vector<float> out = test::record([&](gpu::CommandEncoder& enc) {
    GpuTex t = test::upload(kW, kH, px);
    if (joined) return run_edits(e, enc, std::move(t), edits, in);
    for (const Edit& edit : edits) t = e.run_edit(enc, std::move(t), edit, in);
    return t;
  });
  return {std::move(out), e.device.stats().buffers_created - before};
}

Edit masked(Edit e, MaskShape::Radial shape = {{0.5f, 0.5f}, {0.3f, 0.3f}, 0, 50}) {
  MaskNode n;
  n.shape.v = shape;
  e.mask = Mask{};
  e.mask->nodes.push_back(n);
  return e;
}

// A lone linear shape: mixed in by its edit's stage too.
Edit graded(Edit e) {
  e = masked(std::move(e));
  e.mask->nodes[0].shape.v = MaskShape::Linear{{0.2f, 0.1f}, {0.7f, 0.9f}};
  return e;
}

// Feathered, the shape takes passes of its own.
Edit feathered(Edit e) {
  e = masked(std::move(e));
  e.mask->feather = 30;
  return e;
}

Edit disabled(Edit e) {
  e.enabled = false;
  return e;
}

// Edits both tests join, in runs of their own.
struct Tools {
  Edit color = edit_of("color", R"({"vibrance": 30, "saturation": 10})");
  Edit hsl = edit_of("hsl", R"({"orangeS": -20, "blueL": -15, "greenH": 25})");
  Edit grain = edit_of("grain", R"({"amount": 20})");
  Edit lut = edit_of("lut", R"({"asset": "turn.cube", "amount": 80})");
  Edit curves = edit_of("curves", R"({"rgb": [[0, 0.1], [0.5, 0.6], [1, 0.9]]})");
  Edit sharpen = edit_of("sharpen", R"({"amount": 50})");
};

TEST(JoinedPass, RunsOfSinglePassToolsGiveThePixelsOfOnePassEach) {
  const std::vector<float> px = photo();
  ASSERT_FALSE(px.empty()) << "ImageMagick's convert is needed";
  const RenderInputs in = luts();
  const auto [color, hsl, grain, lut, curves, sharpen] = Tools{};
  const Edit cast = edit_of("color", R"({"cast": 40, "saturation": -20})");
  const Edit grade =
      edit_of("grade", R"({"shadowHue": 210, "shadowSat": 30, "highHue": 45, "highSat": 20})");
  const Edit toning = edit_of("toning", R"({"amount": 40})");
  const Edit vignette = edit_of("vignette", R"({"amount": -30})");
  const Edit balance = edit_of("balance", R"({"temp": 20, "tint": -10})");
  struct Case {
    const char* what;
    std::vector<Edit> edits;
    bool joins;
  };
  const Case cases[] = {
      {"colour run", {color, hsl, grade, toning}, true},
      {"finish run reading a LUT", {vignette, grain, lut}, true},
      {"every other tool",
       {edit_of("bw", R"({"red": 30, "toneAmount": 40})"),
        edit_of("harmony", R"({"warmth": 40, "contrast": 20})"),
        edit_of("foliage", R"({"amount": 50, "hue": 20})"), edit_of("matte", R"({"amount": 60})"),
        balance, curves},
       true},
      {"four LUT readers, one slot short", {lut, curves, lut, curves, grain}, true},
      {"a cast starts a run", {hsl, cast, toning, disabled(grain), vignette}, true},
      {"led by tools reading their neighbours",
       {sharpen, vignette, edit_of("dramatic", R"({"amount": 30})"), grain, lut},
       true},
      {"a leader with every slot taken",
       {edit_of("structure", R"({"amount": 40, "clarity": 30, "texture": 20})"), hsl, grade, curves,
        toning, vignette},
       true},
      {"lone shapes mixed in by their stages",
       {masked(edit_of("light", R"({"exposure": 0.4, "contrast": 20, "highlights": -30})")),
        masked(balance), graded(curves), hsl, masked(lut)},
       true},
      {"shapes reaching over each other and the edge",
       {masked(hsl, {{0.1f, 0.6f}, {0.25f, 0.2f}, 30, 40}), masked(grade),
        masked(toning, {{0.1f, 0.6f}, {0.25f, 0.2f}, 30, 40}), vignette},
       true},
      {"too many shapes to cut the run by",
       {masked(hsl, {{0.3f, 0.6f}, {0.25f, 0.2f}, 30, 40}), masked(grade),
        masked(toning, {{0.9f, 0.2f}, {0.3f, 0.25f}, -15, 100}), vignette},
       true},
      {"broken by a feathered mask and by tools that only lead",
       {hsl, feathered(grade), toning, edit_of("light", R"({"highlights": -30, "shadows": 20})")},
       false},
  };
  for (const Case& c : cases) {
    const Rendered apart = render(px, c.edits, in, false);
    const Rendered joined = render(px, c.edits, in, true);
    ASSERT_EQ(apart.px.size(), joined.px.size()) << c.what;
    float worst = 0;
    for (size_t i = 0; i < px.size(); ++i)
      worst = std::max(worst, std::abs(apart.px[i] - joined.px[i]));
    EXPECT_EQ(worst, 0.0f) << c.what;
    if (c.joins)
      EXPECT_LT(joined.passes, apart.passes) << c.what;
    else
      EXPECT_EQ(joined.passes, apart.passes) << c.what;
  }
}

// The render one pass at a time: the geometry pass, each edit and the output
// pass, as the render sequence ran them before they joined the edits' runs.
// The picture is sw x sh, the render w x h (the picture's size when 0).
Rendered render_apart(const std::vector<float>& px, const Recipe& r, const RenderInputs& in,
                      gpu::TextureFormat format, uint32_t sw = kW, uint32_t sh = kH, uint32_t w = 0,
                      uint32_t h = 0) {
  Engine& e = engine();
  if (w == 0) w = sw, h = sh;
  const uint64_t before = e.device.stats().buffers_created;
  std::vector<float> out = test::record([&](gpu::CommandEncoder& enc) {
    GpuTex src = test::upload(sw, sh, px);
    PassUniforms gu;
    gu.size = {float(w), float(h), 1.0f / float(w), 1.0f / float(h)};
    const auto blocks = uniforms::pack_geometry(r.geometry, sw, sh);
    gu.p0 = blocks[0];
    gu.p1 = blocks[1];
    gu.p2 = blocks[2];
    gu.p3 = blocks[3];
    e.scale = render::resolution_scale(r.geometry, sw, sh, w, h, 0);
    e.geo = gu;
    GpuTex t = e.acquire_target(w, h, gpu::TextureFormat::Rgba16Float);
    const auto fv = shaders::variant("fetch_geo", shaders::body("fetch_geo"),
                                     render::fetch_switches(gu, sw, sh, w, h));
    e.run_pass(enc, fv.pass, fv.text, t, src, nullptr, nullptr, nullptr, gu);
    for (const Edit& edit : r.edits) t = e.run_edit(enc, std::move(t), edit, in);
    const PassUniforms ou = look::output_uniforms({});
    const auto ov = shaders::variant("output", shaders::body("output"), look::output_switches(ou));
    GpuTex o = e.acquire_target(w, h, format);
    e.run_pass(enc, ov.pass, ov.text, o, t, nullptr, nullptr, nullptr, ou);
    e.release_target(std::move(t));
    return o;
  });
  return {std::move(out), e.device.stats().buffers_created - before};
}

// The render as the engine runs it, and whether its geometry pass opened a
// joined run and its output pass closed one, from the pipelines it made.
struct Whole {
  std::vector<float> px;
  bool opened = false, closed = false, apart = false;
};
Whole render_whole(const std::vector<float>& px, const Recipe& r, const RenderInputs& in,
                   gpu::TextureFormat format, uint32_t sw = kW, uint32_t sh = kH, uint32_t ow = 0,
                   uint32_t oh = 0) {
  Engine& e = engine();
  e.pipelines.clear();
  GpuTex src = test::upload(sw, sh, px);
  RenderOptions o;
  o.width = ow ? ow : sw;
  o.height = ow ? oh : sh;
  GpuTex out = e.render(src, false, r, in, o, format, false);
  Whole w{test::read(out)};
  for (const auto& [key, pipeline] : e.pipelines) {
    const std::string& name = key.first;
    if (name.starts_with("joined|fetch_geo")) w.opened = true;
    if (name.starts_with("joined") && name.find("|output") != name.npos) w.closed = true;
    if (name.starts_with("fetch_geo") || name.starts_with("output")) w.apart = true;
  }
  return w;
}

TEST(JoinedPass, GeometryAndOutputPassesJoinTheFirstAndLastRuns) {
  const std::vector<float> px = photo();
  ASSERT_FALSE(px.empty()) << "ImageMagick's convert is needed";
  const RenderInputs in = luts();
  const auto [color, hsl, grain, lut, curves, sharpen] = Tools{};
  const Edit light = edit_of("light", R"({"highlights": -30, "shadows": 20})");
  Geometry turned;
  turned.crop = {0.1f, 0.05f, 0.8f, 0.85f};
  turned.angle = 7;
  turned.flipX = true;
  struct Case {
    const char* what;
    std::vector<Edit> edits;
    bool opens, closes;
    Geometry geometry = {};
    gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
  };
  const Case cases[] = {
      {"no edits", {}, true, true},
      {"no edits to half floats", {}, true, true, {}, gpu::TextureFormat::Rgba16Float},
      {"followers only, framed", {color, disabled(grain), hsl, lut}, true, true, turned},
      {"a leader and the output", {sharpen}, false, true},
      {"runs at both ends", {hsl, sharpen, grain, lut}, true, true},
      {"a feathered mask last", {hsl, feathered(grain)}, true, false},
      {"lone shapes last", {hsl, masked(grain), graded(curves)}, true, true},
      {"a masked leader", {masked(light), graded(color)}, false, true, turned},
      {"led by a tool reading its neighbours", {light, color}, false, true, turned},
      {"closed by the run after one a slot short",
       {sharpen, lut, curves, lut, curves},
       false,
       true,
       {},
       gpu::TextureFormat::Rgba32Float},
  };
  for (const Case& c : cases) {
    Recipe r;
    r.edits = c.edits;
    r.geometry = c.geometry;
    const Rendered apart = render_apart(px, r, in, c.format);
    const Whole whole = render_whole(px, r, in, c.format);
    ASSERT_EQ(apart.px.size(), whole.px.size()) << c.what;
    float worst = 0;
    for (size_t i = 0; i < apart.px.size(); ++i)
      worst = std::max(worst, std::abs(apart.px[i] - whole.px[i]));
    EXPECT_EQ(worst, 0.0f) << c.what;
    EXPECT_EQ(whole.opened, c.opens) << c.what;
    EXPECT_EQ(whole.closed, c.closes) << c.what;
    // Without geometry at the picture's size the geometry pass only copies:
    // alone it is a copy, not a pass.
    PassUniforms gu;
    const auto blocks = uniforms::pack_geometry(c.geometry, kW, kH);
    gu.p0 = blocks[0], gu.p1 = blocks[1], gu.p2 = blocks[2], gu.p3 = blocks[3];
    const bool framed = render::fetch_switches(gu).empty();
    EXPECT_EQ(whole.apart, !c.closes || (!c.opens && framed)) << c.what;
  }
}

// Dramatic's smoothings shrink the picture's luma alone when both take the
// reduced road: that luma comes from the uploaded picture framed as the
// geometry pass frames it, and dramatic joins that pass's run. It then
// differs from the luma of the rounded working picture by at most a
// rounding, so the render stays within one 8-bit step of the passes apart
// but for a value or two on a hard threshold.
TEST(JoinedPass, DramaticFollowsTheGeometryPassFromTheFramedLuma) {
  constexpr uint32_t W = 1400, H = 934;
  const std::vector<float> px = test::plasma_photo(
      W, H, "-seed 6 plasma:fractal -blur 0x1 -seed 3 -attenuate 0.4 +noise Gaussian");
  ASSERT_FALSE(px.empty()) << "ImageMagick's convert is needed";
  Geometry turned;
  turned.crop = {0.1f, 0.05f, 0.8f, 0.85f};
  turned.angle = -4;
  const Edit dramatic = edit_of("dramatic", R"({"amount": 60, "contrast": 40})");
  struct Case {
    const char* what;
    std::vector<Edit> edits;
    Geometry geometry;
    uint32_t w, h;  // the render's size, 0: the picture's
    bool follows;
  };
  const Case cases[] = {
      {"at the picture's size", {dramatic}, {}, 0, 0, true},
      {"with grain", {dramatic, edit_of("grain", R"({"amount": 20})")}, {}, 0, 0, true},
      {"framed", {dramatic}, turned, 0, 0, true},
      {"smaller than the picture", {masked(dramatic)}, {}, 1300, 867, true},
      {"too small for the reduced road", {dramatic}, {}, 700, 467, false},
  };
  for (const Case& c : cases) {
    Recipe r;
    r.edits = c.edits;
    r.geometry = c.geometry;
    const auto format = gpu::TextureFormat::Rgba8Unorm;
    const Rendered apart = render_apart(px, r, {}, format, W, H, c.w, c.h);
    const Whole whole = render_whole(px, r, {}, format, W, H, c.w, c.h);
    ASSERT_EQ(apart.px.size(), whole.px.size()) << c.what;
    double worst = 0, sum = 0;
    size_t past = 0;
    for (size_t i = 0; i < apart.px.size(); ++i) {
      const double d = std::abs(double(apart.px[i]) - whole.px[i]) * 255;
      worst = std::max(worst, d);
      sum += d;
      past += d > 1.001 ? 1 : 0;
    }
    // A value on one of the tools' hard thresholds may flip.
    EXPECT_LE(past, 2u) << c.what;
    EXPECT_LE(sum / double(apart.px.size()), 0.02) << c.what;
    if (!c.follows) {
      EXPECT_EQ(worst, 0) << c.what;
    }
    bool follows = false;
    for (const auto& [key, pipeline] : engine().pipelines)
      follows = follows || (key.first.starts_with("joined|fetch_geo") &&
                            key.first.find("|t_dramatic") != std::string::npos);
    EXPECT_EQ(follows, c.follows) << c.what;
  }
}

}  // namespace
}  // namespace quenlory

namespace quenlory {
namespace {

// Maps at a quarter of the picture's size: sky above 40 %, water below 80 %,
// depth growing upwards, a subject in the lower middle; a reference picture.
RenderInputs chain_inputs() {
  RenderInputs in = luts();
  constexpr uint32_t W = kW / 4, H = kH / 4;
  const std::vector<uint8_t> subject = test::add_scene_maps(in, W, H);
  Engine& e = engine();
  std::vector<uint8_t> ref;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      ref.insert(ref.end(), {uint8_t(200 - 8 * y), uint8_t(90 + 5 * x), uint8_t(60 + 6 * y), 255});
  in.pictures["ref"] = e.upload_rgba8(16, 16, ref);
  in.skies.emplace("dusk.jpg", e.upload_rgba8(16, 16, ref));
  // Skin on the left half of the subject, a person where the subject is.
  std::vector<uint8_t> skin(subject.size());
  for (size_t i = 0; i < skin.size(); ++i) skin[i] = subject[i] && i % W < W / 2 ? 255 : 0;
  in.maps.emplace(Aux::Skin, e.upload_gray8(W, H, skin));
  in.maps.emplace(Aux::Person, e.upload_gray8(W, H, subject));
  return in;
}

TEST(JoinedPass, ChainsLastPassesDrawTheOutputPassToo) {
  const std::vector<float> px = photo();
  ASSERT_FALSE(px.empty()) << "ImageMagick's convert is needed";
  const RenderInputs chains = chain_inputs(), none;
  const auto [color, hsl, grain, lut, curves, sharpen] = Tools{};
  const Edit dehaze = edit_of("dehaze", R"({"amount": 50})");
  struct Case {
    const char* what;
    std::vector<Edit> edits;
    const char* leader;  // the pass the output pass follows; null: drawn alone
    gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
    // Pieces with uniforms of their own bind a block for each: their
    // buffers do not count passes.
    bool counted = true;
    // Beside draws of rectangles the output pass's own body is drawn, in
    // the same render pass.
    bool beside = false;
    const RenderInputs* inputs = nullptr;  // null: the chains' own
  };
  // Faces apart and faces that overlap, on the person map's figure.
  RenderInputs one_face = chain_inputs(), faces = chain_inputs();
  one_face.faces = {test::synthetic_face(0.5f, 0.6f, 0.12f)};
  faces.faces = {test::synthetic_face(0.3f, 0.3f, 0.1f), test::synthetic_face(0.5f, 0.6f, 0.12f),
                 test::synthetic_face(0.55f, 0.62f, 0.08f)};
  const Edit face = edit_of("face", R"({"light": 50, "slim": 30, "eyeWhiten": 40, "eyeSize": 20,
      "iris": 40, "darkCircles": 40, "redEye": 50, "lips": 40, "teeth": 40})");
  const Case cases[] = {
      {"lens", {edit_of("lens", R"({"distortion": 40, "vignetting": 40})")}, "t_lens"},
      {"lens, both fringes, defringe",
       {edit_of(
           "lens",
           R"({"distortion": 40, "caRed": 30, "caBlue": -30, "vignetting": 40, "defringe": 60})")},
       "t_lens+LENS_APART"},
      {"denoise", {edit_of("denoise", R"({"luma": 50, "chroma": 50})")}, "t_denoise"},
      {"dehaze to half floats", {dehaze}, "t_dehaze", gpu::TextureFormat::Rgba16Float},
      {"fog", {edit_of("fog", R"({"amount": 60})")}, "t_fog"},
      {"relight", {edit_of("relight", R"({"near": 40, "far": -30})")}, "t_relight"},
      {"fog without a depth map",
       {edit_of("fog", R"({"amount": 60, "type": "mist"})")},
       "t_fog",
       gpu::TextureFormat::Rgba8Unorm,
       true,
       false,
       &none},
      {"golden", {edit_of("golden", R"({"amount": 60})")}, "t_golden"},
      {"twilight", {edit_of("twilight", R"({"amount": 60, "glow": 40})")}, "t_twilight"},
      {"sun rays", {edit_of("sunrays", R"({"amount": 80})")}, "t_sunrays"},
      {"supercontrast",
       {edit_of("supercontrast", R"({"midContrast": 50, "highContrast": 30})")},
       "t_supercontrast"},
      {"water", {edit_of("water", R"({"amount": 60, "smooth": 50})")}, "t_water"},
      {"mystical", {edit_of("mystical", R"({"amount": 60})")}, "c_mystical"},
      {"glow", {edit_of("glow", R"({"amount": 60})")}, "c_glow"},
      {"neon", {edit_of("neon", R"({"amount": 60})")}, "c_neon"},
      {"starlight", {edit_of("starlight", R"({"amount": 60, "threshold": 40})")}, "c_star_final"},
      {"tilt", {edit_of("blur", R"({"amount": 60, "type": "tilt"})")}, "c_blur_tilt"},
      {"plain blur keeping the subject", {edit_of("blur", R"({"amount": 60})")}, "c_blur_keep"},
      {"plain blur brought up from its shrunk copy",
       {edit_of("blur", R"({"amount": 100, "protect": false})")},
       "copy"},
      {"twist keeping the subject, in pieces",
       {edit_of("blur", R"({"amount": 60, "type": "twist"})")},
       "c_blur_twist+BLUR_KE"},
      {"motion keeping the subject",
       {edit_of("blur", R"({"amount": 60, "type": "motion"})")},
       "c_blur_streak+BLUR_KEEP"},
      {"long motion keeping the subject",
       {edit_of("blur", R"({"amount": 100, "type": "motion"})")},
       "c_blur_motion+BLUR_KEEP"},
      {"colour match", {edit_of("match", R"({"asset": "ref", "amount": 80})")}, "c_match"},
      {"studio light in pieces",
       {edit_of("studio", R"({"amount": 60, "background": 40})")},
       "p_studio_light"},
      {"depth of field in pieces", {edit_of("bokeh", R"({"amount": 60})")}, "p_bokeh_back"},
      {"edits after it skipped", {hsl, dehaze, disabled(grain)}, "t_dehaze"},
      {"an edit after it", {dehaze, hsl}, "t_hsl"},
      {"masked", {masked(dehaze)}, nullptr},
      {"background colour, six textures",
       {edit_of("background", R"({"mode": "color"})")},
       "p_bg_matte"},
      {"sky, six textures", {edit_of("sky", R"({"asset": "dusk.jpg", "defocus": 20})")}, "t_sky"},
      {"skin in boxes, four textures",
       {edit_of("skin", R"({"smooth": 60, "shine": 40, "even": 40})")},
       "skin_final_layers",
       gpu::TextureFormat::Rgba8Unorm,
       false},
      {"body, drawn around each person",
       {edit_of("body", R"({"shape": 40, "waist": 30})")},
       "p_body",
       gpu::TextureFormat::Rgba8Unorm,
       false,
       true},
      {"clone and heal spots, the last ones drawn with it",
       {edit_of("clone", R"({"spots": [
          {"from": [0.2, 0.8], "to": [0.2, 0.9], "size": 0.05, "softness": 30, "mode": "heal"},
          {"from": [0.5, 0.3], "to": [0.55, 0.35], "size": 0.08, "mode": "clone"},
          {"from": [0.7, 0.5], "to": [0.75, 0.5], "size": 0.08, "mode": "heal"},
          {"from": [0.3, 0.2], "to": [0.32, 0.21], "size": 0.06, "mode": "clone"}]})")},
       "t_clone",
       gpu::TextureFormat::Rgba8Unorm,
       false,
       true},
      {"face, read in its reach",
       {face},
       "face_result",
       gpu::TextureFormat::Rgba8Unorm,
       false,
       false,
       &one_face},
      {"the last of three faces to half floats",
       {face},
       "face_result",
       gpu::TextureFormat::Rgba16Float,
       false,
       false,
       &faces},
  };
  for (const Case& c : cases) {
    Recipe r;
    r.edits = c.edits;
    const RenderInputs& in = c.inputs ? *c.inputs : chains;
    // Kept textures warmed first, so that both renders make the same passes.
    render_apart(px, r, in, c.format);
    render_whole(px, r, in, c.format);
    const Rendered apart = render_apart(px, r, in, c.format);
    Engine& e = engine();
    const uint64_t before = e.device.stats().buffers_created;
    const Whole whole = render_whole(px, r, in, c.format);
    const uint64_t passes = e.device.stats().buffers_created - before;
    ASSERT_EQ(apart.px.size(), whole.px.size()) << c.what;
    float worst = 0;
    for (size_t i = 0; i < apart.px.size(); ++i)
      worst = std::max(worst, std::abs(apart.px[i] - whole.px[i]));
    EXPECT_EQ(worst, 0.0f) << c.what;
    bool led = false, alone = false;
    for (const auto& [key, pipeline] : e.pipelines) {
      const std::string& name = key.first;
      if (c.leader && name.starts_with(std::string("joined|") + c.leader) &&
          name.find("|output") != name.npos)
        led = true;
      if (name.starts_with("output")) alone = true;
    }
    EXPECT_EQ(led, c.leader != nullptr) << c.what;
    EXPECT_EQ(alone, c.leader == nullptr || c.beside) << c.what;
    // A joined pass makes two uniform buffers, the passes it joins one each:
    // as many buffers as apart is one pass fewer; the geometry pass, which
    // only copies here, is one more unless it opened a run.
    if (c.leader && c.counted) {
      EXPECT_EQ(passes + (whole.opened ? 0 : 1), apart.passes) << c.what;
    }
  }
}

}  // namespace
}  // namespace quenlory
