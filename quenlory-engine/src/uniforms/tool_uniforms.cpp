// The per-tool slot layout of the tool passes' uniform blocks.
#include "engine/tool_uniforms.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

#include "engine/params.h"

namespace quenlory::uniforms {

namespace {

// Degrees to radians: 180 becomes about 3.14159.
constexpr float kDeg = 0.017453292f;

using Packer = std::function<void(const ParamMap&, float W, float H, PassUniforms&)>;

// Percentages of four keys (fallbacks before scaling); an empty key is 0.
Vec4 pct4(const ParamMap& p, std::array<std::string_view, 4> keys, Vec4 fb = {}) {
  // Fallbacks are in the units of the setting, not fractions, so sharpen passes 25 for its detail.
  // An empty key skips the lookup and ignores its fallback.
  Vec4 v{};
  for (int i = 0; i < 4; ++i) v[i] = keys[i].empty() ? 0 : params::pct(p, keys[i], fb[i]);
  return v;
}

// The fourth slot is free for a flag; the background tool puts 1 there.
Vec4 rgb(const std::array<float, 3>& c, float w = 0) { return {c[0], c[1], c[2], w}; }

// One packer per tool, each writing just the slots its pass uses. The positions are a contract
// with the shader and with the readers behind pass_switches, so moving a value here means moving
// it in both.
const std::map<std::string_view, Packer>& packers() {
  using params::num;
  using params::pct;
  static const std::map<std::string_view, Packer> m = {
      {"light",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         // Exposure goes in unscaled while the rest are percentages. Highlights must stay in
         // p0[2], where the light reader looks for a value below 0.
         u.p0 = {num(p, "exposure"), pct(p, "contrast"), pct(p, "highlights"), pct(p, "shadows")};
         u.p1 = {pct(p, "whites"), pct(p, "blacks"), 0, 0};
       }},
      {"balance",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = {pct(p, "temp"), pct(p, "tint"), 0, 0};
       }},
      {"color",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = pct4(p, {"vibrance", "saturation", "cast", ""});
       }},
      {"hsl",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         // Bands run red to magenta over two vectors, in the same order for hue, saturation and
         // luminance. The hsl reader tests these vectors in pairs.
         u.p0 = pct4(p, {"redH", "orangeH", "yellowH", "greenH"});
         u.p1 = pct4(p, {"aquaH", "blueH", "purpleH", "magentaH"});
         u.p2 = pct4(p, {"redS", "orangeS", "yellowS", "greenS"});
         u.p3 = pct4(p, {"aquaS", "blueS", "purpleS", "magentaS"});
         u.p4 = pct4(p, {"redL", "orangeL", "yellowL", "greenL"});
         u.p5 = pct4(p, {"aquaL", "blueL", "purpleL", "magentaL"});
       }},
      {"grade",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         // The hue is a plain number and comes first in each range, which lets the grade reader
         // test slots 1 and 2 and ignore it.
         u.p0 = {num(p, "shadowHue"), pct(p, "shadowSat"), pct(p, "shadowLum"), 0};
         u.p1 = {num(p, "midHue"), pct(p, "midSat"), pct(p, "midLum"), 0};
         u.p2 = {num(p, "highHue"), pct(p, "highSat"), pct(p, "highLum"), 0};
         u.p3 = {num(p, "globalHue"), pct(p, "globalSat"), pct(p, "globalLum"), 0};
         u.p4 = {pct(p, "blend", 50), pct(p, "balance"), 0, 0};
       }},
      {"harmony",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = {pct(p, "brilliance"), pct(p, "warmth"), pct(p, "contrast"), num(p, "contrastHue")};
         u.p1 = {pct(p, "splitWarm"), pct(p, "splitCool"), 0, 0};
         u.p2 = pct4(p, {"shadowRed", "shadowGreen", "shadowBlue", ""});
         u.p3 = pct4(p, {"midRed", "midGreen", "midBlue", ""});
         u.p4 = pct4(p, {"highRed", "highGreen", "highBlue", ""});
       }},
      {"bw",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = pct4(p, {"red", "orange", "yellow", "green"});
         u.p1 = pct4(p, {"aqua", "blue", "purple", "magenta"});
         // The third slot is an on flag, 0 only when is_false reports the enabled setting as
         // false.
         u.p2 = {num(p, "toneHue", 40), pct(p, "toneAmount"),
                 params::is_false(p, "enabled") ? 0.0f : 1.0f, 0};
       }},
      {"toning",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         // The two hues have different fallbacks, 45 and 220, so a tool with only an amount set
         // still tones highlights and shadows apart.
         u.p0 = {pct(p, "amount"), num(p, "highHue", 45), pct(p, "highSat", 30),
                 num(p, "lowHue", 220)};
         u.p1 = {pct(p, "lowSat", 30), pct(p, "balance"), 0, 0};
       }},
      {"supercontrast",
       [](const ParamMap& p, float W, float H, PassUniforms& u) {
         u.p0 = pct4(p, {"highContrast", "highBalance", "midContrast", "midBalance"});
         // The third slot is a length that grows with the longer side: 4000 pixels give 6, while
         // 800 would give 1.2 and is raised to 1.5. The floor applies below 1000 pixels.
         u.p1 = {pct(p, "shadowContrast"), pct(p, "shadowBalance"),
                 std::max(std::max(W, H) * 0.0015f, 1.5f), 0};
       }},
      {"enhance",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = pct4(p, {"amount", "sky", "", ""});
       }},
      {"structure",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = pct4(p, {"amount", "clarity", "texture", ""});
       }},
      {"sharpen",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = pct4(p, {"amount", "detail", "masking", ""}, {0, 25, 0, 0});
       }},
      {"denoise",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = pct4(p, {"luma", "detail", "chroma", ""}, {0, 50, 0, 0});
       }},
      {"dehaze",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = pct4(p, {"amount", "", "", ""});
       }},
      {"rawdetail",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = pct4(p, {"amount", "", "", ""});
       }},
      {"dodgeburn",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = pct4(p, {"amount", "", "", ""}, {50, 0, 0, 0});
       }},
      {"vignette",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = pct4(p, {"amount", "size", "roundness", "feather"}, {0, 50, 0, 50});
         // The center is a pair of fractions, not pixels, and falls back to the middle.
         const auto c = params::point(p, "center", {0.5f, 0.5f});
         u.p1 = {pct(p, "innerLight"), c[0], c[1], 0};
       }},
      {"lens",
       [](const ParamMap& p, float W, float H, PassUniforms& u) {
         // Works out the strength k and a matching scale s. For k of 0 or more, s is 1 + k, the
         // value of 1 + k * r * r at the corner, where r is 1.
         const float k = pct(p, "distortion") * 0.16f;
         float s = 1 + k;
         if (k < 0) {
           const float w = std::max(W, 1.0f), h = std::max(H, 1.0f);
           // The shorter side over the diagonal, which is the distance of the nearest edge's
           // middle when the corner is at 1. At 4000 x 3000, r is 0.6, so k = -0.16 gives s = 1 -
           // 0.16 * 0.36 = 0.9424. The floors of 1 on both sides keep an empty size from dividing
           // 0 by 0.
           const float r = std::min(w, h) / std::hypot(w, h);
           s = 1 + k * r * r;
         }
         const float cr = pct(p, "caRed") * 0.004f, cb = pct(p, "caBlue") * 0.004f;
         u.p0 = {k, s, cr, cb};
         // The second slot is 1 when distortion or either color shift is in use. Vignetting and
         // defringe do not raise it.
         u.p1 = {pct(p, "vignetting") * 1.6f, (k != 0 || cr != 0 || cb != 0) ? 1.0f : 0.0f,
                 pct(p, "defringe"), 0};
       }},
      {"erase",
       [](const ParamMap&, float, float, PassUniforms& u) {
         // Takes no settings: the strength is fixed at 1.
         u.p0 = {1, 0, 0, 0};
       }},
      {"sky",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         // The amount falls back to 100 here, where most tools use 0, so a sky tool without
         // settings acts at full strength.
         u.p0 = pct4(p, {"amount", "warmth", "brightness", "relight"}, {100, 0, 0, 40});
         u.p1 = pct4(p, {"haze", "horizon", "", ""}, {20, 0, 0, 0});
       }},
      {"fog",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = pct4(p, {"amount", "depth", "lightness", "warmth"}, {0, 50, 0, 0});
         // The order of the names sets the number the pass receives, so new types belong at the
         // end. The same holds for the setup and mode lists below.
         u.flags[0] = params::choice(p, "type", {"", "mist", "haze", "layered"});
       }},
      {"sunrays",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = pct4(p, {"amount", "look", "warmth", "sun"}, {0, 60, 30, 20});
         const auto c = params::point(p, "center", {0.5f, 0.2f});
         // Rays is a plain number beside three values of other kinds: the center as two fractions,
         // and penetration as a percentage.
         u.p1 = {c[0], c[1], num(p, "rays", 24), pct(p, "penetration", 30)};
       }},
      {"golden",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = pct4(p, {"amount", "saturation", "warmth", ""}, {0, 50, 0, 0});
       }},
      {"foliage",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = pct4(p, {"amount", "hue", "", ""});
       }},
      {"twilight",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = pct4(p, {"amount", "hue", "glow", "horizon"});
         u.p1 = {num(p, "dawn", -6), 0, 0, 0};
       }},
      {"water",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = pct4(p, {"amount", "hue", "smooth", "warmth"});
       }},
      {"relight",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = pct4(p, {"near", "far", "depth", "smooth"}, {0, 0, 50, 50});
         u.p1 = pct4(p, {"nearWarmth", "farWarmth", "", ""});
       }},
      {"depthlight",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = pct4(p, {"amount", "focus", "width", "warmth"}, {0, 20, 40, 0});
       }},
      {"dramatic",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = pct4(p, {"amount", "contrast", "brightness", "saturation"}, {0, 40, 0, 30});
       }},
      {"matte",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = pct4(p, {"amount", "fade", "contrast", "toneAmount"}, {0, 40, 0, 0});
         // The hue is passed as a plain number, as toneHue is for the bw tool, while its amount
         // sits in p0[3] as a percentage.
         u.p1 = {num(p, "toneHue", 220), 0, 0, 0};
       }},
      {"grain",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = pct4(p, {"amount", "size", "roughness", ""}, {0, 25, 50, 0});
       }},
      {"highkey",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = pct4(p, {"amount", "contrast", "glow", "saturation"}, {0, 30, 20, 50});
       }},
      {"neon",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         // The angle is turned into radians here, so the pass must not convert it again. The
         // colors go through params::colour with a hex fallback each.
         u.p0 = {pct(p, "amount"), num(p, "angle") * kDeg, pct(p, "spill", 50), 0};
         u.p1 = rgb(params::colour(p, "colorA", "#ff3d81"));
         u.p2 = rgb(params::colour(p, "colorB", "#19d3ff"));
       }},
      {"skin",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = pct4(p, {"smooth", "texture", "shine", "even"}, {0, 60, 0, 0});
         u.p1 = {pct(p, "blemish"), 0, 0, 0};
       }},
      {"bokeh",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = pct4(p, {"amount", "focus", "edge", "brightness"}, {0, 20, 30, 30});
       }},
      {"studio",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         // The fallback of -45 degrees becomes about -0.785 radians.
         u.p0 = {pct(p, "amount"), num(p, "angle", -45) * kDeg, pct(p, "background"),
                 params::choice(p, "setup", {"soft", "rim", "split", "top", "two color"})};
         u.p1 = rgb(params::colour(p, "colorA", "#fff1df"));
         u.p2 = rgb(params::colour(p, "colorB", "#7fb2ff"));
       }},
      {"background",
       [](const ParamMap& p, float, float, PassUniforms& u) {
         u.p0 = {params::choice(p, "mode", {"", "transparent", "color", "image"}),
                 pct(p, "feather", 10), pct(p, "edge"), pct(p, "bgBlur")};
         u.p1 = rgb(params::colour(p, "color", "#ffffff"), 1);
       }},
  };
  return m;
}

// Reads one pair of hex digits as an sRGB byte and returns it as linear light; a pair that does
// not parse gives 1.
float channel(std::string_view pair) {
  // std::from_chars does not accept a plus sign, so it is taken off first.
  if (!pair.empty() && pair[0] == '+') pair.remove_prefix(1);
  unsigned v = 0;
  auto [end, ec] = std::from_chars(pair.data(), pair.data() + pair.size(), v, 16);
  // Checking the end pointer refuses a pair that parses only in part, such as "1g".
  if (ec != std::errc() || end != pair.data() + pair.size() || pair.empty() || v > 255) return 1;
  const float c = float(v) / 255;
  // The sRGB curve has a straight part near black: 0a is 0.0392 and gives about 0.003. Above it
  // the power applies: 80 is 128 / 255 = 0.502 and gives about 0.216.
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

// Fills the size slot for every tool, then lets the tool's packer write the rest. Flags that
// depend on bound textures are not set here.
PassUniforms pack_tool_uniforms(std::string_view tool, const ParamMap& params, uint32_t width,
                                uint32_t height) {
  PassUniforms u;
  const float W = float(width), H = float(height);
  // The last two are the size of one pixel as a fraction of the picture; the floor turns a zero
  // side into 1 instead of infinity.
  u.size = {W, H, 1 / std::max(W, 1.0f), 1 / std::max(H, 1.0f)};
  auto it = packers().find(tool);
  if (it != packers().end())
    it->second(params, W, H, u);
  else
    u.p0[0] = params::pct(params, "amount");
  // A tool without a packer, such as overlay, has only its amount in p0[0] at this point.
  return u;
}

// Leading # signs are optional. "#ff8000" gives about 1, 0.216 and 0.
std::array<float, 3> hex_to_linear(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Short forms such as "#fff" are not expanded: any length other than six gives white. A bad pair
  // inside six characters sets just its own channel to 1.
  if (text.size() != 6) return {1, 1, 1};
  // A pair parses only as hexadecimal digits, with an optional leading '+'.
  return {channel(text.substr(0, 2)), channel(text.substr(2, 2)), channel(text.substr(4, 2))};
}

}  // namespace quenlory::uniforms
