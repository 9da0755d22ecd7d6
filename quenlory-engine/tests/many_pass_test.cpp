// Passes that read more than three aux textures: each texture reaches the
// binding its place in the list gives, and missing ones read white.
#include "lib/many_pass.h"
#include "support.h"

namespace quenlory {
namespace {

TEST(ManyPass, EachAuxTextureReachesItsBinding) {
  Engine& e = test::engine();
  // The body declares bindings 4 to 8 itself; t_src and t_aux1 to t_aux3 are used undeclared, so
  // the pass has to supply them.
  constexpr std::string_view body = R"(
layout(binding = 4) uniform sampler2D t_aux4;
layout(binding = 5) uniform sampler2D t_aux5;
layout(binding = 6) uniform sampler2D t_aux6;
layout(binding = 7) uniform sampler2D t_aux7;
layout(binding = 8) uniform sampler2D t_aux8;
vec4 fs_main(VsOut v) {
  float r[9] = float[9](texture(t_src, v.uv).r, texture(t_aux1, v.uv).r, texture(t_aux2, v.uv).r,
                        texture(t_aux3, v.uv).r, texture(t_aux4, v.uv).r, texture(t_aux5, v.uv).r,
                        texture(t_aux6, v.uv).r, texture(t_aux7, v.uv).r, texture(t_aux8, v.uv).r);
  // Each value k / 16 in base 16: the order of the bindings shows.
  float a = 0.0, b = 0.0;
  for (int i = 0; i < 5; ++i) a = a * 16.0 + r[i] * 16.0;
  for (int i = 5; i < 9; ++i) b = b * 16.0 + r[i] * 16.0;
  return vec4(a, b, 0.0, 1.0);
}
)";
  std::vector<GpuTex> t;
  // Texture k holds (k + 1) / 16, one hex digit after the shader's scaling: 1 to 5 pack into
  // 0x12345 and 6 to 9 into 0x6789, so two swapped bindings swap digits.
  for (int i = 0; i < 9; ++i) t.push_back(test::upload(1, 1, {float(i + 1) / 16, 0, 0, 1}));
  for (bool gap : {false, true}) {
    const GpuTex* aux[8];
    for (int i = 0; i < 8; ++i) aux[i] = &t[size_t(i) + 1];
    if (gap) aux[5] = nullptr;  // reads white, 16 / 16
    // 0x12345 is 74565, more than a half float can hold, so the target needs 32-bit channels.
    GpuTex out = e.display_target(1, 1, gpu::TextureFormat::Rgba32Float);
    auto enc = e.device.create_command_encoder("test");
    run_pass_many(e, enc, "many_pass_test", body, out, t[0], aux, {});
    e.queue.submit(enc.finish());
    const auto px = test::read(out);
    EXPECT_EQ(px[0], 0x12345) << gap;
    // In the gap round t_aux6 gives 16 instead of 7, which carries into the next digit: 0x6089 +
    // 16 * 256 = 0x7089.
    EXPECT_EQ(px[1], gap ? 0x6089 + 16 * 16 * 16 : 0x6789) << gap;
  }
}

}  // namespace
}  // namespace quenlory
