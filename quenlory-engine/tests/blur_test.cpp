// The two shared blurs against a plain CPU form of them on a small random
// picture: one linearly filtered, edge-clamped sample a tap, intermediate
// targets rounded to half floats.
#include <algorithm>
#include <cmath>
#include <random>

#include "engine/half_float.h"
#include "engine/shaders.h"
#include "lib/reduced_blur.h"
#include "support.h"

namespace quenlory {
namespace {

struct Pic {
  int w = 0, h = 0;
  std::vector<float> px;  // RGBA rows from the top
  float at(int x, int y, int c) const {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return px[(size_t(y) * w + x) * 4 + c];
  }
  // Linear filtering at a position in texels from the first texel's centre.
  float linear(float x, float y, int c) const {
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = int(fx), iy = int(fy);
    const float ax = x - fx, ay = y - fy;
    const float top = at(ix, iy, c) * (1 - ax) + at(ix + 1, iy, c) * ax;
    const float bottom = at(ix, iy + 1, c) * (1 - ax) + at(ix + 1, iy + 1, c) * ax;
    return top * (1 - ay) + bottom * ay;
  }
  void to_half() {
    for (float& v : px) v = half_float::to_f32(half_float::from_f32(v));
  }
};

Pic random_pic(int w, int h, uint32_t seed) {
  Pic p{w, h, std::vector<float>(size_t(w) * h * 4)};
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  for (float& v : p.px) v = d(rng);
  p.to_half();
  return p;
}

Pic cpu_gauss_pass(const Pic& in, bool across, float sigma) {
  sigma = std::max(sigma, 0.5f);
  const float rf = std::ceil(2.4f * sigma);
  const int r = int(std::min(rf, 24.0f));
  const float stride = rf / float(r);
  Pic out{in.w, in.h, std::vector<float>(in.px.size())};
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x)
      for (int c = 0; c < 4; ++c) {
        double sum = in.at(x, y, c), wsum = 1;
        for (int i = 1; i <= r; ++i) {
          const float d = float(i) * stride;
          const double k = std::exp(-0.5 * d * d / (sigma * sigma));
          const float dx = across ? d : 0, dy = across ? 0 : d;
          sum += k * (in.linear(x + dx, y + dy, c) + in.linear(x - dx, y - dy, c));
          wsum += 2 * k;
        }
        out.px[(size_t(y) * in.w + x) * 4 + c] = float(sum / wsum);
      }
  return out;
}

// The horizontal pass is stored in a half-float target; the vertical one
// too unless a filter step follows it in the same pass.
Pic cpu_gauss(const Pic& in, float sigma, bool stored = true) {
  Pic across = cpu_gauss_pass(in, true, sigma);
  across.to_half();
  Pic out = cpu_gauss_pass(across, false, sigma);
  if (stored) out.to_half();
  return out;
}

float enc(float x) {
  const float a = std::fabs(x);
  const float e = a <= 0.0031308f ? 12.92f * a : 1.055f * std::pow(a, 1 / 2.4f) - 0.055f;
  return std::copysign(e, x);
}
float luma_enc(const Pic& p, int x, int y) {
  const float l = 0.2627f * std::max(p.at(x, y, 0), 0.0f) +
                  0.6780f * std::max(p.at(x, y, 1), 0.0f) + 0.0593f * std::max(p.at(x, y, 2), 0.0f);
  return enc(l);
}

// Each pixel through f, rounded to half floats.
template <typename F>
Pic per_pixel(const Pic& in, F&& f) {
  Pic out{in.w, in.h, std::vector<float>(in.px.size())};
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      const std::array<float, 4> v = f(x, y);
      std::copy(v.begin(), v.end(), out.px.begin() + (size_t(y) * in.w + x) * 4);
    }
  out.to_half();
  return out;
}

Pic cpu_guided_smooth(const Pic& src, float radius, float eps) {
  Pic moments = per_pixel(src, [&](int x, int y) {
    const float l = luma_enc(src, x, y);
    return std::array<float, 4>{l, l * l, 0, 1};
  });
  Pic mean = cpu_gauss(moments, radius / 2, false);
  Pic coef = per_pixel(mean, [&](int x, int y) {
    const float m = mean.at(x, y, 0), v = std::max(mean.at(x, y, 1) - m * m, 0.0f);
    const float a = v / (v + eps);
    return std::array<float, 4>{a, m - a * m, 0, 1};
  });
  Pic k = cpu_gauss(coef, radius / 2, false);
  return per_pixel(src, [&](int x, int y) {
    const float g = std::max(k.at(x, y, 0) * luma_enc(src, x, y) + k.at(x, y, 1), 0.0f);
    return std::array<float, 4>{g, g, g, 1};
  });
}

float max_error(const std::vector<float>& got, const Pic& want) {
  EXPECT_EQ(got.size(), want.px.size());
  float e = 0;
  for (size_t i = 0; i < std::min(got.size(), want.px.size()); ++i)
    e = std::max(e, std::fabs(got[i] - want.px[i]));
  return e;
}

// The full-size road, the definition the reduced road is held to elsewhere.
struct FullSize {
  FullSize() { test::engine().full_size_blurs = true; }
  ~FullSize() { test::engine().full_size_blurs = false; }
};

TEST(Blur, GaussMatchesOneFilteredSampleATap) {
  // Whole-texel and fractional strides, kernels wider than the picture, and
  // both forms of the pass.
  FullSize full;
  const Pic pic = random_pic(45, 31, 3);
  GpuTex src = test::upload(pic.w, pic.h, pic.px);
  for (float sigma : {0.2f, 1.3f, 4.0f, 10.0f, 10.8f, 13.3f, 13.4f, 18.0f, 33.0f, 60.0f}) {
    auto got = test::record(
        [&](gpu::CommandEncoder& enc) { return test::engine().gauss(enc, src, sigma); });
    EXPECT_LT(max_error(got, cpu_gauss(pic, sigma)), 1.5e-3f) << "sigma " << sigma;
  }
}

TEST(Blur, PassesCompiledForTheirReachGiveTheSameSums) {
  // A pass compiled for one kernel's reach unrolls the loop the plain pass
  // runs: the same taps in the same order. The Gaussian along either axis,
  // the blur down of pairs one above the other over an odd and an even
  // number of rows (the texture read as the pairs of a picture twice as
  // tall, and into coefficients dropping a margin), the luma's blur down
  // into four rows a texel and the last blur of pairs one above the other
  // into one pixel a texel.
  Engine& e = test::engine();
  const Pic pic = random_pic(45, 31, 4);
  GpuTex src = test::upload(pic.w, pic.h, pic.px);
  struct Case {
    const char* pass;
    std::vector<std::string_view> switches;
    bool across;
    uint32_t rows;  // the height the pass is sized with
    uint32_t margin = 0;
  } cases[] = {{"gauss", {"GAUSS_WHOLE"}, true, 31},
               {"gauss", {"GAUSS_WHOLE"}, false, 31},
               {"sm_down2", {}, false, 61},
               {"sm_down2", {}, false, 62},
               {"sm_down2", {"DOWN2_COEF"}, false, 61, 13},
               {"luma_down4", {}, false, 31},
               {"sm_turn", {"SM_DOWN", "SM_PLAIN"}, false, 31},
               {"sm_turn", {"SM_DOWN", "SM_PLAIN"}, false, 30}};
  for (const Case& c : cases)
    for (float sigma : {0.5f, 1.08f, 2.7f, 6.0f, 10.0f}) {
      const std::string reach =
          "KERNEL_RF " + std::to_string(int(std::ceil(2.4f * std::max(sigma, 0.5f))));
      PassUniforms u;
      u.size = {float(pic.w), float(c.rows), 1.0f / float(pic.w), 1.0f / float(c.rows)};
      u.p0 = c.pass != std::string_view("gauss")
                 ? Vec4{sigma, 0.01f, 0, 0}
                 : (c.across ? Vec4{1.0f / float(pic.w), 0, sigma, 0}
                             : Vec4{0, 1.0f / float(pic.h), sigma, 0});
      auto run = [&](const shaders::Variant& v) {
        return test::record([&](gpu::CommandEncoder& enc) {
          GpuTex out = e.acquire_target(pic.w, pic.h, gpu::TextureFormat::Rgba16Float);
          e.run_pass(enc, v.pass, v.text, out, src, nullptr, nullptr, nullptr, u);
          return out;
        });
      };
      u.p1 = {float(c.margin), 0, 0, 0};
      const std::string margin = "KERNEL_MARGIN " + std::to_string(c.margin);
      std::vector<std::string_view> with = c.switches;
      with.push_back(reach);
      if (c.margin) with.push_back(margin);
      const std::string_view body = shaders::body(c.pass);
      EXPECT_EQ(run(shaders::variant(c.pass, body, c.switches)),
                run(shaders::variant(c.pass, body, with)))
          << c.pass << ", sigma " << sigma << (c.across ? " across" : " down") << ", " << c.rows;
    }
}

TEST(Blur, PassesCompiledForTheirDirectionGiveTheSameSums) {
  // The Gaussian of whole texels with its direction compiled in reads the
  // texels the plain pass finds from p0: across and down, at the texture's
  // own size and dropping a margin.
  Engine& e = test::engine();
  const Pic pic = random_pic(45, 31, 5);
  GpuTex src = test::upload(pic.w, pic.h, pic.px);
  for (bool crop : {false, true})
    for (bool across : {true, false})
      for (float sigma : {0.5f, 2.7f, 6.0f, 10.0f}) {
        PassUniforms u;
        u.size = {float(pic.w), float(pic.h), 1.0f / float(pic.w), 1.0f / float(pic.h)};
        u.p0 = across ? Vec4{1.0f / float(pic.w), 0, sigma, 0}
                      : Vec4{0, 1.0f / float(pic.h), sigma, 0};
        if (crop) u.p1 = across ? Vec4{3, 0, 0, 0} : Vec4{0, 3, 0, 0};
        auto run = [&](const shaders::Variant& v) {
          return test::record([&](gpu::CommandEncoder& enc) {
            GpuTex out = e.acquire_target(pic.w - 6, pic.h - 6, gpu::TextureFormat::Rgba16Float);
            e.run_pass(enc, v.pass, v.text, out, src, nullptr, nullptr, nullptr, u);
            return out;
          });
        };
        const std::string reach =
            "KERNEL_RF " + std::to_string(int(std::ceil(2.4f * std::max(sigma, 0.5f))));
        const shaders::Variant plain =
            crop ? shaders::variant("gauss_crop", shaders::body("gauss"),
                                    {"GAUSS_CROP", "GAUSS_WHOLE", reach})
                 : shaders::variant("gauss", shaders::body("gauss"), {"GAUSS_WHOLE", reach});
        EXPECT_EQ(run(plain), run(gauss_along(sigma, across, crop)))
            << "sigma " << sigma << (across ? " across" : " down") << (crop ? ", crop" : "");
      }
}

TEST(Blur, ShrinksCompiledForTheirBlockGiveTheSameSums) {
  // The reduced road's shrink compiled for its block's size against the
  // plain pass: of the pixels, of the guided filters' moments in pairs from
  // the picture and from its luma four rows a texel (also with the rows'
  // weights worked out once), and of the map filter's moments, over odd and
  // even sizes whose rows of every remainder by four; and the moments from
  // the luma against those the shrink makes from the picture.
  Engine& e = test::engine();
  for (const auto& [w, h] : {std::pair{45, 31}, std::pair{40, 28}, std::pair{37, 26}}) {
    const Pic pic = random_pic(w, h, uint32_t(w + h));
    GpuTex src = test::upload(pic.w, pic.h, pic.px);
    auto enc = e.device.create_command_encoder("test");
    GpuTex luma4 = e.smooth_moments(enc, src);
    e.queue.submit(enc.finish());
    for (uint32_t f : {2u, 3u, 4u, 5u, 7u, 8u}) {
      const uint32_t rw = (w + f - 1) / f, rh = (h + f - 1) / f, margin = 3, rows = rh + 2 * margin;
      PassUniforms u;
      u.p0 = {float(f), float(margin), float(w) / float(rw), float(h) / float(rh)};
      u.p1 = {float(rows), 0.01f, float(h), 0};
      const std::string block = "SHRINK_F " + std::to_string(f);
      struct Case {
        std::vector<std::string_view> switches;
        bool pairs, from_luma4;
      } cases[] = {{{}, false, false},
                   {{"BLUR_PAIRS"}, true, false},
                   {{"BLUR_PAIRS", "BLUR_LUMA4"}, true, true},
                   {{"BLUR_GUIDE"}, false, false}};
      for (const Case& c : cases) {
        auto run = [&](std::vector<std::string_view> switches) {
          const shaders::Variant v =
              shaders::variant("blur_down", shaders::body("blur_down"), switches);
          return test::record([&](gpu::CommandEncoder& enc) {
            GpuTex out = e.acquire_target(rw + 2 * margin, c.pairs ? (rows + 1) / 2 : rows,
                                          gpu::TextureFormat::Rgba16Float);
            e.run_pass(enc, v.pass, v.text, out, c.from_luma4 ? luma4 : src, &src, nullptr, nullptr,
                       u);
            return out;
          });
        };
        std::vector<std::string_view> with = c.switches;
        with.push_back(block);
        EXPECT_EQ(run(c.switches), run(with))
            << w << " x " << h << ", f " << f << ", "
            << (c.switches.empty() ? "pixels" : c.switches.back());
      }
      // The same moments made from the picture itself as the shrink reads it.
      const shaders::Variant luma =
          shaders::variant("blur_down", shaders::body("blur_down"), {"BLUR_PAIRS", "BLUR_LUMA4"});
      const shaders::Variant picture =
          shaders::variant("blur_down", shaders::body("blur_down"),
                           {"BLUR_PAIRS", "BLUR_LUMA4", "BLUR_PICTURE", block});
      auto shrunk = [&](const shaders::Variant& v, const GpuTex& from) {
        return test::record([&](gpu::CommandEncoder& enc) {
          GpuTex out =
              e.acquire_target(rw + 2 * margin, (rows + 1) / 2, gpu::TextureFormat::Rgba16Float);
          e.run_pass(enc, v.pass, v.text, out, from, nullptr, nullptr, nullptr, u);
          return out;
        });
      };
      EXPECT_EQ(shrunk(luma, luma4), shrunk(picture, src))
          << w << " x " << h << ", f " << f << ", from the picture";
    }
  }
}

TEST(Blur, GuidedSmoothMatchesItsSteps) {
  FullSize full;
  // Even and odd sizes (heights of every remainder by four), a single row
  // and column, narrow and wide kernels: whole-texel ones up to 24 texels a
  // side and wider ones.
  for (auto [w, h] : {std::pair{40, 34}, std::pair{37, 29}, std::pair{3, 1}, std::pair{1, 6},
                      std::pair{31, 35}, std::pair{16, 32}}) {
    Pic pic = random_pic(w, h, 5);
    for (size_t i = 0; i < pic.px.size(); ++i)  // some negative and bright values
      if (i % 4 != 3) pic.px[i] = pic.px[i] * 1.6f - 0.2f;
    pic.to_half();
    GpuTex src = test::upload(pic.w, pic.h, pic.px);
    for (auto [radius, eps] :
         {std::pair{21.6f, 0.01f}, std::pair{4.0f, 0.002f}, std::pair{2.16f, 0.002f},
          std::pair{19.0f, 0.01f}, std::pair{70.0f, 0.02f}}) {
      auto got = test::record([&](gpu::CommandEncoder& enc) {
        return test::engine().guided_smooth(enc, src, radius, eps);
      });
      EXPECT_LT(max_error(got, cpu_guided_smooth(pic, radius, eps)), 3e-3f)
          << w << " x " << h << ", radius " << radius;
    }
  }
}

TEST(Blur, ReducedSmoothFromTheLumaMomentsMatchesTheOneFromThePicture) {
  // The reduced road's shrink reads the encoded luma kept four rows a texel
  // when given it: every height remainder by four, a single row and column,
  // shrinks of 2 to 14 whose margins reach past the picture.
  Engine& e = test::engine();
  for (auto [w, h] : {std::pair{40, 34}, std::pair{37, 29}, std::pair{3, 1}, std::pair{1, 6},
                      std::pair{61, 47}, std::pair{16, 32}}) {
    Pic pic = random_pic(w, h, 9);
    for (size_t i = 0; i < pic.px.size(); ++i)
      if (i % 4 != 3) pic.px[i] = pic.px[i] * 1.6f - 0.2f;
    pic.to_half();
    GpuTex src = test::upload(pic.w, pic.h, pic.px);
    for (auto [radius, eps] : {std::pair{10.8f, 0.006f}, std::pair{14.0f, 0.01f},
                               std::pair{21.6f, 0.01f}, std::pair{70.0f, 0.02f}}) {
      ASSERT_GT(e.smooth_factor(radius), 1u);
      auto plain = test::record(
          [&](gpu::CommandEncoder& enc) { return e.guided_smooth(enc, src, radius, eps); });
      auto fed = test::record([&](gpu::CommandEncoder& enc) {
        GpuTex m = e.smooth_moments(enc, src);
        GpuTex out = e.guided_smooth(enc, src, m, radius, eps);
        e.release_target(std::move(m));
        return out;
      });
      SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", radius " +
                   std::to_string(radius));
      test::expect_near_all(fed, plain, 2e-3f);
    }
  }
}

TEST(Blur, ReducedRoadKeepsAFlatPictureFlat) {
  // Wide blurs shrink the picture, tiny ones included, and the shrink's
  // means, margins and crops lose nothing of a flat picture; the smoothing
  // of a flat picture is its encoded luma.
  Engine& e = test::engine();
  for (auto [w, h] : {std::pair{3u, 2u}, std::pair{61u, 40u}}) {
    GpuTex src = test::upload(w, h, std::vector<float>(size_t(w) * h * 4, 0.25f));
    auto enc = e.device.create_command_encoder("test");
    GpuTex g = e.gauss(enc, src, 60);
    GpuTex s = e.guided_smooth(enc, src, 40, 0.01f);
    e.queue.submit(enc.finish());
    EXPECT_LT(g.width * g.height, w * h) << w;
    EXPECT_EQ(std::pair(s.width, s.height), std::pair(w, h));
    for (float v : test::read(g)) EXPECT_NEAR(v, 0.25f, 1e-3f) << w;
    const float l = test::srgb_enc(0.25f);
    auto px = test::read(s);
    for (size_t i = 0; i < px.size(); i += 4) EXPECT_NEAR(px[i], l, 2e-3f) << w;
  }
}

TEST(Blur, MomentsShrunkAgainFromTheFineCopyAreTheCoarseShrink) {
  // Where the sizes divide, the moments shrunk k times more from a copy
  // shrunk f times are those of the shrink of k f, edges and margins too.
  Engine& e = test::engine();
  for (const auto& [w, h, f, k] :
       {std::tuple{48u, 36u, 2u, 2u}, std::tuple{54u, 42u, 3u, 2u}, std::tuple{54u, 30u, 2u, 3u}}) {
    const Pic pic = random_pic(w, h, w + h);
    GpuTex src = test::upload(pic.w, pic.h, pic.px);
    auto enc = e.device.create_command_encoder("test");
    GpuTex luma4 = e.smooth_moments(enc, src);
    e.queue.submit(enc.finish());
    const uint32_t margin = 3;
    auto shrunk = [&](uint32_t by) {
      const uint32_t rw = (w + by - 1) / by, rh = (h + by - 1) / by, rows = rh + 2 * margin;
      PassUniforms u;
      u.p0 = {float(by), float(margin), float(w) / float(rw), float(h) / float(rh)};
      u.p1 = {float(rows), 0, float(h), 0};
      const shaders::Variant v =
          shaders::variant("blur_down", shaders::body("blur_down"), {"BLUR_PAIRS", "BLUR_LUMA4"});
      GpuTex out =
          e.acquire_target(rw + 2 * margin, (rows + 1) / 2, gpu::TextureFormat::Rgba16Float);
      auto enc2 = e.device.create_command_encoder("test");
      e.run_pass(enc2, v.pass, v.text, out, luma4, nullptr, nullptr, nullptr, u);
      e.queue.submit(enc2.finish());
      return out;
    };
    GpuTex fine = shrunk(f);
    const uint32_t fw = (w + f - 1) / f, fh = (h + f - 1) / f, cf = k * f;
    const uint32_t cw = (w + cf - 1) / cf, ch = (h + cf - 1) / cf, rows = ch + 2 * margin;
    PassUniforms u;
    u.p0 = {float(k), float(margin), float(fw) / float(cw), float(fh) / float(ch)};
    u.p1 = {float(rows), float(fh + 2 * margin), 0, 0};
    const std::vector<float> want = test::record([&](gpu::CommandEncoder& enc2) {
      const shaders::Variant v =
          shaders::variant("blur_down", shaders::body("blur_down"), {"BLUR_PAIRS", "BLUR_LUMA4"});
      PassUniforms d;
      d.p0 = {float(cf), float(margin), float(w) / float(cw), float(h) / float(ch)};
      d.p1 = {float(rows), 0, float(h), 0};
      GpuTex out =
          e.acquire_target(cw + 2 * margin, (rows + 1) / 2, gpu::TextureFormat::Rgba16Float);
      e.run_pass(enc2, v.pass, v.text, out, luma4, nullptr, nullptr, nullptr, d);
      return out;
    });
    const std::vector<float> got = test::record([&](gpu::CommandEncoder& enc2) {
      const shaders::Variant v = shaders::variant("shrink_pairs", shaders::body("shrink_pairs"),
                                                  {"SHRINK_K " + std::to_string(k)});
      GpuTex out =
          e.acquire_target(cw + 2 * margin, (rows + 1) / 2, gpu::TextureFormat::Rgba16Float);
      e.run_pass(enc2, v.pass, v.text, out, fine, nullptr, nullptr, nullptr, u);
      return out;
    });
    ASSERT_EQ(got.size(), want.size());
    float most = 0;
    size_t at = 0;
    for (size_t i = 0; i < got.size(); ++i)
      if (std::abs(got[i] - want[i]) > most) most = std::abs(got[i] - want[i]), at = i;
    EXPECT_LE(most, 2e-3f) << w << " x " << h << ", f " << f << ", k " << k << " at texel "
                           << at / 4 << " of " << cw + 2 * margin << " a row, " << got[at]
                           << " for " << want[at];
  }
}

TEST(Blur, TwoReducedSmoothingsSideBySideGiveTheirOwnPassesSums) {
  // The two smoothings' passes drawn side by side in one target, on a pool
  // of stained targets, against each drawn alone: structure's middle and
  // coarse bands at 1800 x 1200 (shrinks 3 and 6), the dramatic look's
  // pair, widths and heights of a texel or two, where the blurs lean on the
  // clamped edges, and sizes that do not divide.
  Engine& e = test::engine();
  struct Case {
    uint32_t w, h;
    float fine_sigma, wide_sigma;
    uint32_t fine_f, wide_f;
  } cases[] = {{1800, 1200, 5.4f, 18.0f, 3, 6},
               {1301, 868, 3.9f, 13.0f, 2, 5},
               {6, 1801, 5.4f, 18.0f, 3, 6},
               {1800, 9, 5.4f, 18.0f, 3, 6},
               {37, 29, 2.7f, 18.0f, 2, 7}};
  for (const Case& c : cases) {
    const GpuTex sized = test::upload(c.w, c.h, std::vector<float>(size_t(c.w) * c.h * 4, 0.5f));
    const ReducedRoad fine = reduced_road(sized, c.fine_sigma, c.fine_f);
    const ReducedRoad wide = reduced_road(sized, c.wide_sigma, c.wide_f);
    auto copy = [&](const ReducedRoad& r, uint32_t seed) {
      const uint32_t w = r.w + 2 * r.margin, h = (r.h + 2 * r.margin + 1) / 2;
      Pic p = random_pic(int(w), int(h), seed);
      // Moments: a luma and its square, one pixel in xy, the next in zw.
      for (size_t i = 0; i < p.px.size(); i += 2) p.px[i + 1] = p.px[i] * p.px[i];
      p.to_half();
      return test::upload(p.w, p.h, p.px);
    };
    // Each road takes its copies and gives them to the pool.
    const std::vector<float> apart = test::record([&](gpu::CommandEncoder& enc) {
      GpuTex k = smooth_coefficients_of(e, enc, copy(wide, c.h), wide, 0.02f).k;
      GpuTex both = smooth_coefficients_of(e, enc, copy(fine, c.w), fine, 0.006f, &k).k;
      e.release_target(std::move(k));
      return both;
    });
    test::stain_free_targets(4 * c.w, 4 * c.h);
    const std::vector<float> beside = test::record([&](gpu::CommandEncoder& enc) {
      return smooth_coefficients_beside(e, enc, copy(fine, c.w), fine, 0.006f, copy(wide, c.h),
                                        wide, 0.02f);
    });
    ASSERT_EQ(beside.size(), apart.size()) << c.w << " x " << c.h;
    size_t differ = 0;
    for (size_t i = 0; i < beside.size(); ++i) differ += beside[i] != apart[i];
    EXPECT_EQ(differ, 0u) << c.w << " x " << c.h;
  }
}

}  // namespace
}  // namespace quenlory
