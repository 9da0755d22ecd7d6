// What every chain of its own keeps: finite pixels whatever the picture and
// parameters, the mask's mix of result and source, and the same look at the
// preview's size and at full size.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <numeric>

#include "codecs/decode.h"
#include "scene_maps.h"
#include "tool_math.h"

namespace quenlory {
namespace {

using namespace tm;
using test::edit_of;

// Every map of another size than the pictures: sky above 40 %, water below
// 80 %, depth growing upwards, a subject in the middle.
RenderInputs maps_and_sky() {
  RenderInputs in;
  test::add_scene_maps(in, 30, 20);
  Engine& e = test::engine();
  std::vector<uint8_t> pic;
  // The largest values are 212, 213 and 181, so no channel wraps in its byte. The picture is
  // stored below under the name that the sky edits ask for.
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 64; ++x)
      pic.insert(pic.end(), {uint8_t(120 + 4 * y), uint8_t(150 + x), uint8_t(250 - 3 * y), 255});
  in.skies.emplace("dusk.jpg", e.upload_rgba8(64, 24, pic));
  return in;
}

// Each chain with parameters in range, and out of range or of the wrong kind.
const std::pair<const char*, const char*> kEdits[] = {
    {"dehaze", R"({"amount": 80})"},
    {"dehaze", R"({"amount": -250})"},
    {"fog", R"({"amount": 70, "type": "layered", "depth": 30, "lightness": 20})"},
    {"fog", R"({"amount": -300, "type": 5, "depth": 900, "lightness": "x", "warmth": 1e6})"},
    {"relight", R"({"near": 60, "far": -40, "nearWarmth": 30})"},
    {"relight", R"({"near": 5000, "far": -5000, "smooth": -9.0909, "depth": 300})"},
    {"denoise", R"({"luma": 70, "chroma": 60, "detail": 30})"},
    {"denoise", R"({"luma": -400, "chroma": -400, "detail": "many"})"},
    {"lens",
     R"({"distortion": 60, "caRed": 40, "caBlue": -40, "vignetting": -50, "defringe": 80})"},
    {"lens", R"({"distortion": -625, "vignetting": 1e7, "caRed": true, "defringe": 1e9})"},
    {"sky", R"({"asset": "dusk.jpg", "close": 80, "defocus": 30, "reflection": 80})"},
    {"sky", R"({"asset": "dusk.jpg", "close": -500, "horizon": 1e4, "haze": -90, "flip": 1})"},
    {"sunrays", R"({"amount": 90, "sun": 50, "center": [0.3, 0.1]})"},
    {"sunrays", R"({"amount": -900, "sun": -50, "look": -300, "rays": -4, "center": "up"})"},
    {"twilight", R"({"amount": 80, "glow": 60, "hue": 40})"},
    {"twilight", R"({"amount": 900, "glow": -900, "horizon": 1e5, "dawn": 1e9})"},
    {"golden", R"({"amount": 80, "warmth": 40})"},
    {"golden", R"({"amount": -700, "saturation": 1e8, "warmth": -1e8})"},
    {"water", R"({"amount": 80, "smooth": 60, "hue": 30})"},
    {"water", R"({"amount": 1e6, "smooth": -600, "warmth": "warm"})"},
    {"supercontrast", R"({"midContrast": 80, "highContrast": -60, "shadowBalance": 40})"},
    {"supercontrast", R"({"midContrast": 1e6, "highContrast": -1e6, "shadowBalance": 1e9})"},
};

// Runs six pictures through the 22 edits, on one set of maps whose size differs from the
// pictures'.
TEST(ChainOutput, FinitePixelsWhateverThePictureAndParameters) {
  const RenderInputs in = maps_and_sky();
  struct Picture {
    const char* name;
    uint32_t w, h;
    V3 c;
  };
  const Picture pictures[] = {{"black", 12, 8, {0, 0, 0}},
                              {"grey", 12, 8, {0.18f, 0.18f, 0.18f}},
                              {"negative", 12, 8, {-0.3f, 0.2f, -1}},
                              {"over-white", 12, 8, {8, 6, 9}},
                              {"one pixel", 1, 1, {0.4f, 0.3f, 0.2f}},
                              {"one row", 9, 1, {0.2f, 0.5f, 0.7f}}};
  for (const Picture& p : pictures) {
    std::vector<V3> px(size_t(p.w) * p.h, p.c);
    // The odd pixel gives filters a sharp step to work on. The one pixel picture has no second
    // pixel to change.
    if (p.w > 1) px[1] = {0.9f, 0.05f, 0.6f};  // one odd pixel
    const auto data = rgba(px);
    for (const auto& [tool, params] : kEdits) {
      const auto out = test::run_edit(data, p.w, p.h, edit_of(tool, params), in);
      // Stops here on a wrong size, before the values are looked at.
      ASSERT_EQ(out.size(), data.size());
      for (float v : out)
        ASSERT_TRUE(std::isfinite(v)) << tool << " " << params << " on " << p.name;
    }
  }
}

TEST(ChainOutput, MaskedChainIsTheMasksMixOfResultAndSource) {
  const RenderInputs in = maps_and_sky();
  constexpr uint32_t W = 8, H = 4;
  std::vector<V3> px;
  for (uint32_t i = 0; i < W * H; ++i)
    px.push_back({0.1f + 0.1f * float(i % 7), 0.4f, 0.6f - 0.05f * float(i % 5)});
  const auto data = rgba(px);
  Mask m;
  MaskNode n;
  // A ramp across the width: full effect at the left edge, none at the right, the same in each
  // row.
  n.shape.v = MaskShape::Linear{{0, 0.5f}, {1, 0.5f}};
  m.nodes.push_back(n);
  // Dehaze, denoise, lens, sunrays and golden, each with its parameters in range.
  for (const auto& [tool, params] : {kEdits[0], kEdits[6], kEdits[8], kEdits[12], kEdits[16]}) {
    Edit e = edit_of(tool, params);
    // The result without a mask is taken first, since the mask is then set on the same edit.
    const auto full = test::run_edit(data, W, H, e, in);
    e.mask = m;
    const auto masked = test::run_edit(data, W, H, e, in);
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x) {
        // The mask's weight at the pixel's centre. For x = 1 of 8, t = 0.1875 and the weight is
        // about 0.91, so the pixel is mostly the chain's result.
        const float t = (x + 0.5f) / W, mk = 1 - t * t * (3 - 2 * t);
        const size_t i = y * W + x;
        expect_near3(at(masked, i), mix3(h16(px[i]), at(full, i), mk), 4e-3f,
                     std::string(tool) + " " + std::to_string(i));
      }
  }
}

std::filesystem::path fixture_dir() {
  // The process id keeps test runs at the same time out of each other's files.
  auto d = std::filesystem::temp_directory_path() / ("quenlory-chains-" + std::to_string(getpid()));
  std::filesystem::create_directories(d);
  return d;
}

// The picture decoded into linear floats.
LinearImage load(const std::filesystem::path& p) {
  auto img = decode_photo(p);
  // The function returns a value, so the check cannot be one that leaves the test: a failed decode
  // is reported and an empty image handed on.
  EXPECT_TRUE(img.ok()) << p;
  return img.ok() ? std::move(*img) : LinearImage{};
}

std::vector<float> render_edit(const LinearImage& img, const Edit& e, const RenderInputs& in) {
  Engine& eng = test::engine();
  return test::record(
      [&](gpu::CommandEncoder& enc) { return eng.run_edit(enc, eng.upload_linear(img), e, in); });
}

// The render shrunk by k in each direction, by box averages.
std::vector<float> shrink(const std::vector<float>& px, uint32_t w, uint32_t h, uint32_t k) {
  const uint32_t sw = w / k, sh = h / k;
  std::vector<float> out(size_t(sw) * sh * 4, 0);
  // Each output pixel gathers k * k inputs at 1 / (k * k), for k = 4 sixteen pixels at 1/16. Rows
  // and columns left over when k does not divide the size are dropped.
  for (uint32_t y = 0; y < sh * k; ++y)
    for (uint32_t x = 0; x < sw * k; ++x)
      for (int c = 0; c < 4; ++c)
        out[4 * (size_t(y / k) * sw + x / k) + c] += px[4 * (size_t(y) * w + x) + c] / float(k * k);
  return out;
}

// Display-encoded differences in 1/255: mean and 99th percentile.
std::pair<float, float> differences(const std::vector<float>& a, const std::vector<float>& b) {
  std::vector<float> d;
  // Alpha is skipped, and values outside the display's range are clamped first, so differences
  // that no screen shows do not count. Both inputs need the same size and at least one pixel.
  for (size_t i = 0; i < a.size(); ++i)
    if (i % 4 != 3)
      d.push_back(
          255 * std::fabs(std::clamp(enc1(a[i]), 0.0f, 1.0f) - std::clamp(enc1(b[i]), 0.0f, 1.0f)));
  const float mean = std::accumulate(d.begin(), d.end(), 0.0f) / float(d.size());
  // Puts the 99th percentile in its place without sorting the rest. For 750 x 150 pixels that is
  // entry 334125 of 337500.
  std::nth_element(d.begin(), d.begin() + long(d.size() * 99 / 100), d.end());
  return {mean, d[d.size() * 99 / 100]};
}

// Long sides of 3000 and 6000 pixels put the large radii above the Gaussian's
// cap; wide pictures keep the test quick.
TEST(ChainOutput, FullSizeAgreesWithThePreviewSize) {
  const auto dir = fixture_dir();
  const auto big = dir / "big.png", small = dir / "small.png", huge = dir / "huge.png",
             quarter = dir / "quarter.png";
  // The fixed seed makes the same plasma each time, and "!" forces the exact size whatever the
  // proportions. The other three are resized from the big one, so each pair shows the same
  // content: 3000 x 600 with 750 x 150, and 6000 x 600 with 1500 x 150.
  const std::string make =
      "convert -seed 7 -size 120x60 plasma:fractal -blur 0x3 -resize 3000x600! '" + big.string() +
      "' && convert '" + big.string() + "' -resize 750x150! '" + small.string() + "' && convert '" +
      big.string() + "' -resize 6000x600! '" + huge.string() + "' && convert '" + big.string() +
      "' -resize 1500x150! '" + quarter.string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const RenderInputs in = maps_and_sky();
  const LinearImage B = load(big), S = load(small);
  // Steps by two because kEdits alternates, the parameters in range first.
  for (size_t i = 0; i < std::size(kEdits); i += 2) {
    const auto& [tool, params] = kEdits[i];
    // Golden is compared on the larger pair below; denoise is left out of this comparison.
    if (std::string_view(tool) == "denoise" || std::string_view(tool) == "golden") continue;
    // The large render is shrunk after the edit and the small one edited after shrinking; close
    // results mean the chain scales its radii with the picture.
    const auto shrunk = shrink(render_edit(B, edit_of(tool, params), in), B.width, B.height, 4);
    const auto [mean, p99] = differences(shrunk, render_edit(S, edit_of(tool, params), in));
    EXPECT_LT(mean, 0.5f) << tool;
    EXPECT_LT(p99, 3.0f) << tool;
  }
  const LinearImage H = load(huge), Q = load(quarter);
  const Edit golden = edit_of("golden", R"({"amount": 80, "warmth": 40})");
  const auto shrunk = shrink(render_edit(H, golden, in), H.width, H.height, 4);
  const auto [mean, p99] = differences(shrunk, render_edit(Q, golden, in));
  EXPECT_LT(mean, 0.5f) << "golden";
  EXPECT_LT(p99, 3.0f) << "golden";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quenlory
