// A pass that writes a texture earlier passes sampled is read back with its
// writes, whatever ran in between: on llvmpipe a read into a pack buffer
// could start while such a draw was still writing its tiles.
#include "engine/shaders.h"
#include "support.h"

namespace quenlory {
namespace {

using test::engine;

TEST(PassOrder, WritesIntoATextureEarlierPassesSampledLand) {
  Engine& e = engine();
  const std::string_view mark = "vec4 fs_main(VsOut v) { return vec4(1.0, 2.0, 3.0, 4.0); }";
  const std::string_view copy = shaders::body("copy");
  for (const uint32_t w : {16u, 64u, 300u})
    for (const int between : {0, 1}) {
      const GpuTex src = test::upload(w, w, std::vector<float>(size_t(w) * w * 4, 0.25f));
      GpuTex a = e.acquire_target(w, w, gpu::TextureFormat::Rgba16Float);
      GpuTex b = e.acquire_target(w, w, gpu::TextureFormat::Rgba16Float);
      GpuTex c = e.acquire_target(w, w, gpu::TextureFormat::Rgba16Float);
      auto enc = e.device.create_command_encoder("test");
      e.run_pass(enc, "copy", copy, a, src, nullptr, nullptr, nullptr, {});
      e.run_pass(enc, "copy", copy, b, a, nullptr, nullptr, nullptr, {});
      // A pass that reads nothing the others wrote, then the write into a.
      if (between) e.run_pass(enc, "order_mark", mark, c, src, nullptr, nullptr, nullptr, {});
      e.run_pass(enc, "order_mark", mark, a, src, nullptr, nullptr, nullptr, {});
      e.queue.submit(enc.finish());
      const auto got = test::read(a), read = test::read(b);
      EXPECT_EQ(got[0], 1.0f) << w << (between ? " with a pass between" : "");
      EXPECT_EQ(got.back(), 4.0f) << w;
      EXPECT_EQ(read[0], 0.25f) << w;
      for (GpuTex* t : {&a, &b, &c}) e.release_target(std::move(*t));
    }
}

}  // namespace
}  // namespace quenlory
