// The special chains at 1800 x 1200 against the no-edit render of the same
// run, maps and landmarks made here; plain blur against `vips gaussblur`;
// a portrait recipe at 6000 x 4000 with its peak resident memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "contract/json.h"
#include "engine/engine.h"
#include "engine_bench.h"

namespace quenlory {
namespace {

using bench::bench_engine;

// The JSON must be a valid object, as the parse result is dereferenced unchecked.
Edit edit_of(std::string_view tool, std::string_view json) {
  Edit e;
  e.tool = std::string(tool);
  e.params = *parse_json(json)->as_object();
  return e;
}

// Two people standing apart, as bytes of a w x h map.
std::vector<uint8_t> people_map(uint32_t w, uint32_t h) {
  std::vector<uint8_t> m(size_t(w) * h, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float u = float(x) / w, v = float(y) / h;
      // Tests a point against an ellipse with centre (cx, cy) and half-axes rx and ry, all as
      // fractions of the map's sides. At a width of 1024, the first body spans about columns 205
      // to 409.
      const auto in = [&](float cx, float cy, float rx, float ry) {
        const float a = (u - cx) / rx, b = (v - cy) / ry;
        return a * a + b * b < 1;
      };
      // Each person is a body and a head that overlap, so the shape has no gap. The bodies reach
      // to 1.05 of the height and are cut by the bottom edge. The head centres match the faces
      // placed in scene().
      if (in(0.3f, 0.6f, 0.1f, 0.45f) || in(0.3f, 0.18f, 0.05f, 0.08f) ||
          in(0.7f, 0.65f, 0.09f, 0.4f) || in(0.7f, 0.28f, 0.045f, 0.07f))
        m[size_t(y) * w + x] = 255;
    }
  return m;
}

std::vector<uint8_t> depth_map(uint32_t w, uint32_t h, const std::vector<uint8_t>& people) {
  std::vector<uint8_t> d(size_t(w) * h);
  // People lie at a constant 50, while the background rises from 120 at the left to 219 at the
  // right, so there is a step of at least 70 along each outline. The people map must have the same
  // w x h size.
  for (size_t i = 0; i < d.size(); ++i) d[i] = people[i] ? 50 : uint8_t(120 + (i % w) * 100 / w);
  return d;
}

// 478 landmarks of a face r wide (fraction of the width) at (cx, cy).
std::vector<std::array<float, 2>> face(float cx, float cy, float r, float aspect) {
  std::vector<std::array<float, 2>> f(478);
  for (size_t i = 0; i < f.size(); ++i) {
    const float a = 6.2831853f * float(i) / 478;
    // x is a fraction of the width and y of the height, so y offsets are scaled by the aspect to
    // keep the shape in pixels. With r = 0.2 at 1800 x 1200, the half-width is 180 pixels and the
    // half-height 0.18 of 1200, or 216.
    f[i] = {cx + 0.5f * r * std::cos(a), cy + 0.6f * r * aspect * std::sin(a)};
  }
  // From here on, chosen points of the ring are overwritten: first the top, bottom, left and right
  // extremes, then the two corners of each eye.
  f[10] = {cx, cy - 0.6f * r * aspect};
  f[152] = {cx, cy + 0.6f * r * aspect};
  f[234] = {cx - 0.5f * r, cy};
  f[454] = {cx + 0.5f * r, cy};
  f[33] = {cx - 0.3f * r, cy - 0.1f * r * aspect};
  f[133] = {cx - 0.1f * r, cy - 0.1f * r * aspect};
  f[362] = {cx + 0.1f * r, cy - 0.1f * r * aspect};
  f[263] = {cx + 0.3f * r, cy - 0.1f * r * aspect};
  // Fills the last ten entries, 468 to 472 for one eye and 473 to 477 for the other. k = 0 is the
  // centre, midway between the corners: -0.2r lies between -0.3r and -0.1r.
  for (int k = 0; k < 5; ++k) {
    const float a = 1.2566f * k;
    f[468 + k] = {cx - 0.2f * r + (k ? 0.04f * r * std::cos(a) : 0), cy - 0.1f * r * aspect};
    f[473 + k] = {cx + 0.2f * r + (k ? 0.04f * r * std::cos(a) : 0), cy - 0.1f * r * aspect};
  }
  return f;
}

struct Scene {
  GpuTex picture;
  RenderInputs inputs;
  RenderOptions options;
};

Scene scene(uint32_t w, uint32_t h) {
  Engine& e = bench_engine();
  Scene s;
  s.picture = e.upload_linear(bench::picture(w, h));
  // The maps keep a width of 1024 whatever the picture's size: 1800 x 1200 and 6000 x 4000 both
  // give 1024 x 682.
  const uint32_t mw = 1024, mh = uint32_t(1024.0 * h / w);
  const auto people = people_map(mw, mh);
  // One people map serves as person, subject and skin, so the edits that read any of them work on
  // the same area.
  s.inputs.maps[Aux::Person] = e.upload_gray8(mw, mh, people);
  s.inputs.maps[Aux::Subject] = e.upload_gray8(mw, mh, people);
  s.inputs.maps[Aux::Skin] = e.upload_gray8(mw, mh, people);
  s.inputs.maps[Aux::Depth] = e.upload_gray8(mw, mh, depth_map(mw, mh, people));
  const float aspect = float(w) / float(h);
  s.inputs.faces = {face(0.3f, 0.18f, 0.2f, aspect), face(0.7f, 0.28f, 0.12f, aspect)};
  std::vector<uint8_t> ref(512 * 340 * 4);
  // The step of 4 shares no factor with 251, so green runs through all values from 0 to 250 while
  // red and blue stay fixed.
  for (size_t i = 0; i < ref.size(); i += 4)
    ref[i] = 200, ref[i + 1] = uint8_t(i % 251), ref[i + 2] = 60, ref[i + 3] = 255;
  // The Match and BackgroundPicture edits name this picture as their "asset", so the key has to
  // stay the same as theirs.
  s.inputs.pictures["ref"] = e.upload_rgba8(512, 340, ref);
  s.options.width = w;
  s.options.height = h;
  return s;
}

Scene& scene_1800() {
  // Built on first use and shared by the SPECIAL benchmarks, so they render identical inputs. The
  // engine's own static is completed inside scene(), which means it is destroyed after this one
  // and outlives these textures.
  static Scene s = scene(1800, 1200);
  return s;
}

std::string heal_spots(int n, const std::string& mode = "heal") {
  std::string s = R"({"spots": [)";
  for (int i = 0; i < n; ++i) {
    // Spots sit in a row 0.04 apart, each copying from height 0.8 to 0.9. Twenty of them run from
    // x = 0.1 to 0.86; more than 23 would pass the right edge at 1.
    const float x = 0.1f + 0.04f * float(i);
    s += std::string(i ? "," : "") + R"({"from": [)" + std::to_string(x) + R"(, 0.8], "to": [)" +
         std::to_string(x) + R"(, 0.9], "size": 0.02, "softness": 30, "mode": ")" + mode + R"("})";
  }
  return s + "]}";
}

void run(benchmark::State& state, std::vector<Edit> edits) {
  Scene& s = scene_1800();
  Recipe r;
  r.edits = std::move(edits);
  bench::time_renders(state, bench_engine(), s.picture, r, s.inputs, s.options);
}

// The variadic part becomes the braced list of edits, so SPECIAL(NoEdits) passes an empty one.
// Commas inside edit_of(...) are protected by its parentheses. The last BENCHMARK has no semicolon
// because each use supplies it.
#define SPECIAL(name, ...)                                               \
  void BM_##name(benchmark::State& state) { run(state, {__VA_ARGS__}); } \
  BENCHMARK(BM_##name)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)

SPECIAL(NoEdits);
SPECIAL(BodyTwoPeople, edit_of("body", R"({"shape": 40, "waist": 30})"));
SPECIAL(Match, edit_of("match", R"({"asset": "ref", "amount": 80})"));
SPECIAL(Neon, edit_of("neon", R"({"amount": 60})"));
SPECIAL(Glow, edit_of("glow", R"({"amount": 60})"));
SPECIAL(Mystical, edit_of("mystical", R"({"amount": 60})"));
SPECIAL(BlurPlain, edit_of("blur", R"({"amount": 60})"));
SPECIAL(BlurTilt, edit_of("blur", R"({"amount": 60, "type": "tilt"})"));
SPECIAL(BlurMotionSubject, edit_of("blur", R"({"amount": 60, "type": "motion"})"));
SPECIAL(BlurTwistSubject, edit_of("blur", R"({"amount": 60, "type": "twist"})"));
SPECIAL(Clone20Heal, edit_of("clone", heal_spots(20)));
// The same spots as the row above with another mode, so the difference in time comes from the mode
// alone.
SPECIAL(Clone20CloneMode, edit_of("clone", heal_spots(20, "clone")));
SPECIAL(Studio, edit_of("studio", R"({"amount": 60, "background": 40})"));
SPECIAL(StudioLeaves, edit_of("studio", R"({"amount": 60, "gobo": "leaves"})"));
SPECIAL(FaceAllNine,
        edit_of("face", R"({"light": 50, "slim": 30, "eyeWhiten": 40, "eyeSize": 20, "iris": 40,
                            "darkCircles": 40, "redEye": 50, "lips": 40, "teeth": 40})"));
SPECIAL(SkinSmoothShineEven, edit_of("skin", R"({"smooth": 60, "shine": 40, "even": 40})"));
// Adds texture and blemish to the row above and keeps the other three values, so the two can be
// subtracted.
SPECIAL(SkinAllFive,
        edit_of("skin",
                R"({"smooth": 60, "texture": 40, "shine": 40, "blemish": 50, "even": 40})"));
SPECIAL(Bokeh60, edit_of("bokeh", R"({"amount": 60})"));
SPECIAL(BackgroundColour, edit_of("background", R"({"mode": "color"})"));
SPECIAL(BackgroundPicture,
        edit_of("background", R"({"mode": "image", "asset": "ref", "bgBlur": 50, "match": 60})"));
SPECIAL(Starlight, edit_of("starlight", R"({"amount": 60})"));
SPECIAL(BlurPlain100, edit_of("blur", R"({"amount": 100})"));

// `vips gaussblur` sigma 54 on the same picture, timed as a process.
void BM_VipsGaussblur54(benchmark::State& state) {
  // The directory must already exist, since ofstream does not create it; without it the load fails
  // and the benchmark is skipped.
  const std::string dir = std::string(QUENLORY_BENCH_BINARY_DIR) + "/bench";
  const std::string in = dir + "/special-in.v", out = dir + "/special-out.v";
  const LinearImage img = bench::picture(1800, 1200);
  {
    // A raw float picture in vips's own format through `vips rawload`.
    std::ofstream raw(dir + "/special-in.raw", std::ios::binary);
    // Writes 1800 * 1200 * 4 floats without a header, so the size, band count and format given to
    // rawload must match. The enclosing block closes the stream, which flushes the data before
    // vips reads it.
    raw.write(reinterpret_cast<const char*>(img.pixels.data()),
              std::streamsize(img.pixels.size() * sizeof(float)));
  }
  if (std::system(("vips rawload " + dir + "/special-in.raw " + in +
                   " 1800 1200 4 --format float >/dev/null 2>&1")
                      .c_str()) != 0) {
    state.SkipWithError("vips rawload failed");
    return;
  }
  // Each iteration includes starting vips, reading the input and writing the result, unlike the
  // engine's times.
  for (auto _ : state)
    if (std::system(("vips gaussblur " + in + " " + out + " 54 >/dev/null 2>&1").c_str()) != 0)
      state.SkipWithError("vips gaussblur failed");
}
BENCHMARK(BM_VipsGaussblur54)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  // Takes the first line that begins with the key. atol skips the blanks and stops at the unit, so
  // "VmRSS:   2048 kB" gives 2048. A missing key gives 0.
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

// A portrait recipe at either size, with the resident memory it adds.
void portrait(benchmark::State& state, bool edits) {
  const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
  static std::map<uint32_t, Scene> scenes;
  // Scenes are keyed by width alone, which holds while each width is used with a single height.
  // Building the scene before the memory is measured keeps its own cost out of the figure.
  if (!scenes.count(w)) scenes.emplace(w, scene(w, h));
  Scene& s = scenes.at(w);
  Recipe r;
  if (edits)
    r.edits = {edit_of("skin", R"({"smooth": 50, "shine": 30})"),
               edit_of("face", R"({"light": 40, "eyeWhiten": 30})"),
               edit_of("studio", R"({"amount": 50})"), edit_of("bokeh", R"({"amount": 60})"),
               edit_of("background", R"({"mode": "color"})")};
  // On Linux, writing 5 here resets the peak, VmHWM, to the current resident size; otherwise the
  // peak from building the scene would remain. The temporary stream closes at the end of the
  // statement, so the reset takes effect before the base is read.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long base = status_kb("VmRSS:");
  bench::time_renders(state, bench_engine(), s.picture, r, s.inputs, s.options);
  // Both figures are in KiB: a base of 512000 and a peak of 614400 give 100 MiB. The untimed first
  // render in time_renders counts towards the peak too.
  state.counters["peak_extra_MiB"] = double(status_kb("VmHWM:") - base) / 1024.0;
}
void BM_PortraitNoEdits(benchmark::State& s) { portrait(s, false); }
void BM_PortraitRecipe(benchmark::State& s) { portrait(s, true); }
// The baseline for the recipe at the same size: what the recipe adds is the difference in both
// work_ms and peak_extra_MiB.
BENCHMARK(BM_PortraitNoEdits)
    ->Args({6000, 4000})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PortraitRecipe)
    ->Args({1800, 1200})
    ->Args({6000, 4000})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace quenlory
