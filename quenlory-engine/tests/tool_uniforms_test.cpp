// Packing tool parameters into pass uniforms, the colour reader and the
// pass lookup.
#include "engine/tool_uniforms.h"
#include "contract/json.h"
#include "engine/tool_shaders.h"
#include "support.h"

namespace quenlory {
namespace {

using test::params;

// The default size suits tools whose packing ignores it; cases that depend on the picture's size
// pass their own.
PassUniforms pack(std::string_view tool, std::string_view json, uint32_t w = 100, uint32_t h = 50) {
  return uniforms::pack_tool_uniforms(tool, params(json), w, h);
}

// Compares component by component within 1e-5, so the message names the slot and the index that
// differ.
void expect_vec(const Vec4& got, const Vec4& want, const char* what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << what << "[" << i << "]";
}

TEST(ToolUniforms, UnknownToolGetsSizeAndAmountOnly) {
  PassUniforms u = pack("nosuchtool", R"({"amount": 40, "contrast": 20})", 200, 0);
  // A height of 0 must not divide by zero: its reciprocal is packed as 1, while the height itself
  // stays 0.
  expect_vec(u.size, {200, 0, 1.0f / 200, 1}, "size");
  // amount 40 becomes 0.4. The contrast is ignored, since an unknown tool has no slot for it.
  expect_vec(u.p0, {0.4f, 0, 0, 0}, "p0");
  for (const Vec4* v : {&u.p1, &u.p2, &u.p3, &u.p4, &u.p5, &u.p6, &u.flags})
    expect_vec(*v, {0, 0, 0, 0}, "rest");
  // An unknown tool falls back to the copy pass, whose body has to exist.
  EXPECT_EQ(shaders::tools::shader_for_tool("nosuchtool").pass, "copy");
  EXPECT_FALSE(shaders::tools::shader_for_tool("nosuchtool").body.empty());
}

// Parameters of the wrong type count as absent and take the default: sharpen with the string "25"
// packs 0, and a sunrays centre of ["a", 0.7] keeps 0.5 for x. A centre with too few entries is
// completed in the same way. For bw, enabled is switched off by the boolean false but not by the
// number 0.
TEST(ToolUniforms, SlotLayoutsFromTheirEdgeCases) {
  // Names are matched exactly: studio with "Rim" and fog with "Mist" both pack 0 for their choice,
  // whereas "two color" gives 4 and "layered" 3. Angles are packed in radians, so 90 degrees
  // becomes 1.5707963. Erase packs 1 even when an amount of 10 is given.
  struct Case {
    const char* tool;
    const char* json;
    // The size matters to lens and supercontrast. The lens zoom 0.9712 equals 1 - 0.08 * 0.36, and
    // 0.36 is (3000 / 5000) squared, height over diagonal. Supercontrast packs 9 at width 6000 but
    // 1.5 at 600, so the value does not simply scale down with the picture.
    uint32_t w, h;
    int slot;  // 0 ... 6 for p0 ... p6, 7 for flags
    Vec4 want;
  } cases[] = {
      {"light",
       R"({"exposure": 1.5, "contrast": 20, "highlights": -30, "shadows": 10})",
       10,
       10,
       0,
       {1.5f, 0.2f, -0.3f, 0.1f}},
      {"light", R"({"whites": 50, "blacks": -50})", 10, 10, 1, {0.5f, -0.5f, 0, 0}},
      {"bw", R"({"enabled": false})", 10, 10, 2, {40, 0, 0, 0}},
      {"bw", R"({})", 10, 10, 2, {40, 0, 1, 0}},
      {"bw", R"({"enabled": 0})", 10, 10, 2, {40, 0, 1, 0}},
      {"vignette", R"({"center": [0.3]})", 10, 10, 1, {0, 0.3f, 0.5f, 0}},
      {"vignette", R"({})", 10, 10, 0, {0, 0.5f, 0, 0.5f}},
      {"sunrays", R"({"center": []})", 10, 10, 1, {0.5f, 0.2f, 24, 0.3f}},
      {"sunrays", R"({"center": ["a", 0.7]})", 10, 10, 1, {0.5f, 0.7f, 24, 0.3f}},
      {"neon", R"({"colorA": "#00ff00"})", 10, 10, 1, {0, 1, 0, 0}},
      {"neon", R"({"colorA": "##00ff00"})", 10, 10, 1, {0, 1, 0, 0}},
      {"neon", R"({"colorA": "#0f0"})", 10, 10, 1, {1, 1, 1, 0}},
      {"neon", R"({"colorA": "#zz0000"})", 10, 10, 1, {1, 0, 0, 0}},
      {"neon", R"({"angle": 90})", 10, 10, 0, {0, 1.5707963f, 0.5f, 0}},
      {"studio", R"({})", 10, 10, 0, {0, -0.78539816f, 0, 0}},
      {"studio", R"({"setup": "Rim"})", 10, 10, 0, {0, -0.78539816f, 0, 0}},
      {"studio", R"({"setup": "two color"})", 10, 10, 0, {0, -0.78539816f, 0, 4}},
      {"lens", R"({"distortion": -50})", 4000, 3000, 0, {-0.08f, 0.9712f, 0, 0}},
      {"lens", R"({"distortion": -50})", 4000, 3000, 1, {0, 1, 0, 0}},
      {"lens", R"({"vignetting": 50})", 4000, 3000, 0, {0, 1, 0, 0}},
      {"lens", R"({"vignetting": 50})", 4000, 3000, 1, {0.8f, 0, 0, 0}},
      {"lens", R"({"caRed": 100, "caBlue": -50})", 10, 10, 0, {0, 1, 0.004f, -0.002f}},
      {"supercontrast", R"({})", 600, 400, 1, {0, 0, 1.5f, 0}},
      {"supercontrast", R"({})", 6000, 4000, 1, {0, 0, 9, 0}},
      {"sharpen", R"({"amount": 25})", 10, 10, 0, {0.25f, 0.25f, 0, 0}},
      {"sharpen", R"({"amount": 25.0})", 10, 10, 0, {0.25f, 0.25f, 0, 0}},
      {"sharpen", R"({"amount": "25"})", 10, 10, 0, {0, 0.25f, 0, 0}},
      {"fog", R"({"type": "layered"})", 10, 10, 7, {3, 0, 0, 0}},
      {"fog", R"({"type": "Mist"})", 10, 10, 7, {0, 0, 0, 0}},
      {"background", R"({"mode": "image"})", 10, 10, 0, {3, 0.1f, 0, 0}},
      {"background", R"({})", 10, 10, 1, {1, 1, 1, 1}},
      {"grade", R"({"midHue": 200})", 10, 10, 1, {200, 0, 0, 0}},
      {"grade", R"({})", 10, 10, 4, {0.5f, 0, 0, 0}},
      {"toning", R"({})", 10, 10, 0, {0, 45, 0.3f, 220}},
      {"twilight", R"({})", 10, 10, 1, {-6, 0, 0, 0}},
      {"erase", R"({"amount": 10})", 10, 10, 0, {1, 0, 0, 0}},
      {"curves", R"({"amount": 10})", 10, 10, 0, {0.1f, 0, 0, 0}},
      {"mixer", R"({"redH": 10})", 10, 10, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    PassUniforms u = pack(c.tool, c.json, c.w, c.h);
    // The order of this array defines the slot numbers used in the table, with flags last as 7.
    const Vec4* slots[] = {&u.p0, &u.p1, &u.p2, &u.p3, &u.p4, &u.p5, &u.p6, &u.flags};
    expect_vec(*slots[c.slot], c.want, (std::string(c.tool) + " " + c.json).c_str());
  }
}

// Below about 0.04045 the sRGB curve is a straight line, so 10 / 255 is divided by 12.92; 128 /
// 255 lies on the power part and gives 0.2158605. The leading hash is optional, and a text with
// seven digits gives white.
TEST(ToolUniforms, HexToLinearDecodesTheTransfer) {
  struct Case {
    // A channel is read as a signed two-character number: "+f" is 15, and 15 / 255 decodes to
    // 0.0047769. "-1" comes out as 1, as does "zz" in the neon case above.
    const char* text;
    std::array<float, 3> want;
  } cases[] = {
      {"#ffffff", {1, 1, 1}},
      {"#000000", {0, 0, 0}},
      {"#0a0a0a", {10 / 255.0f / 12.92f, 10 / 255.0f / 12.92f, 10 / 255.0f / 12.92f}},
      {"#808080", {0.2158605f, 0.2158605f, 0.2158605f}},
      {"#+f0000", {0.0047769f, 0, 0}},
      {"ff0000", {1, 0, 0}},
      {"#ff00000", {1, 1, 1}},
      {"", {1, 1, 1}},
      {"#-10000", {1, 0, 0}},
  };
  for (const Case& c : cases) {
    auto got = uniforms::hex_to_linear(c.text);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-6) << c.text << " " << i;
  }
}

// Several tools share a pass, such as light's own t_light against t_hsl for mixer and t_lut for
// film. The lookup is case sensitive, so "Light" falls back to copy like a name without a pass.
TEST(ToolUniforms, PassLookup) {
  struct Case {
    const char* tool;
    const char* pass;
  } cases[] = {{"light", "t_light"}, {"mixer", "t_hsl"},         {"grading", "t_grade"},
               {"film", "t_lut"},    {"restore", "t_ai_result"}, {"studio", "p_studio_light"},
               {"neon", "copy"},     {"Light", "copy"},          {"body", "copy"}};
  for (const Case& c : cases) EXPECT_EQ(shaders::tools::shader_for_tool(c.tool).pass, c.pass);
  // A lookup can name a pass whose text is empty, so the bodies are checked apart from the names.
  for (const char* built : {"light", "balance", "curves"})
    EXPECT_FALSE(shaders::tools::shader_for_tool(built).body.empty()) << built;
}

}  // namespace
}  // namespace quenlory
