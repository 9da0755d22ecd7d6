// Studio light works out its normals and lamps only near the matte, yet the
// picture comes out as when it does so on every pixel.
#include <algorithm>
#include <cmath>

#include "special/chain_kit.h"
#include "special/portrait.h"
#include "special/studio_areas.h"
#include "special_faces.h"
#include "support.h"

namespace quenlory {
namespace {

using test::edit_of;
using test::engine;

// Waves of colour across the picture with a speckle in blue, opaque.
std::vector<float> waves(uint32_t w, uint32_t h) {
  std::vector<float> px(size_t(w) * h * 4, 1.0f);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      float* p = &px[(size_t(y) * w + x) * 4];
      p[0] = 0.3f + 0.25f * std::sin(0.37f * float(x) + 0.11f * float(y));
      p[1] = 0.35f + 0.2f * std::sin(0.23f * float(y) - 0.05f * float(x));
      p[2] = 0.25f + 0.04f * float((x * y) % 7);
    }
  return px;
}

using Shape = float (*)(float x, float y);  // matte value at uv

// Two figures apart with hard edges; a soft figure cut by the left and
// bottom edges; a single lone texel; nothing at all.
constexpr Shape kMattes[] = {
    [](float x, float y) {
      const auto in = [&](float cx, float cy, float rx, float ry) {
        return std::hypot((x - cx) / rx, (y - cy) / ry) < 1;
      };
      return in(0.3f, 0.6f, 0.1f, 0.45f) || in(0.72f, 0.5f, 0.08f, 0.3f) ? 1.0f : 0.0f;
    },
    [](float x, float y) {
      return std::clamp((1.1f - std::hypot(x / 0.3f, (y - 1) / 0.6f)) * 4, 0.0f, 1.0f);
    },
    [](float x, float y) {
      return std::fabs(x - 0.8f) < 0.003f && std::fabs(y - 0.2f) < 0.005f ? 1.0f : 0.0f;
    },
    [](float, float) { return 0.0f; },
};

GpuTex map_of(uint32_t w, uint32_t h, Shape shape, bool depth) {
  std::vector<uint8_t> m(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float u = (float(x) + 0.5f) / float(w), v = (float(y) + 0.5f) / float(h);
      const float s = shape(u, v);
      m[size_t(y) * w + x] = uint8_t(depth ? 60 + 150 * (1 - s) * u : 255 * s);
    }
  return engine().upload_gray8(w, h, m);
}

// Large enough that the background estimate and the filled depth are
// blurred on shrunk copies, which are then made only near the matte too.
TEST(StudioLight, LampsOnlyNearTheMatteChangeNothing) {
  const uint32_t w = 1500, h = 960, mw = 757, mh = 485;
  const GpuTex src = test::upload(w, h, waves(w, h));
  const auto face = test::synthetic_face(0.3f, 0.3f, 0.08f);
  // One face; two apart (shaped with the normals); two that overlap (one
  // after the other). The two figures try all three.
  const std::vector<std::vector<std::array<float, 2>>> face_sets[] = {
      {face},
      {face, test::synthetic_face(0.72f, 0.4f, 0.06f)},
      {face, test::synthetic_face(0.33f, 0.34f, 0.06f)}};
  const char* setups[] = {R"({"amount": 80, "background": 40})",
                          R"({"amount": 90, "setup": "rim", "gobo": "leaves", "background": 100})"};
  for (size_t m = 0; m < std::size(kMattes); ++m) {
    const GpuTex M = map_of(mw, mh, kMattes[m], false), D = map_of(mw, mh, kMattes[m], true);
    for (size_t f = 0; f < (m == 0 ? std::size(face_sets) : 1); ++f)
      for (const char* p : setups) {
        RenderInputs in;
        in.faces = face_sets[f];
        const Edit edit = edit_of("studio", p);
        auto render = [&](bool everywhere) {
          return test::record([&](gpu::CommandEncoder& enc) {
            special::Chain c = special::make_chain(engine(), enc, src, edit, in);
            return special::run_studio(c, &M, &D, everywhere);
          });
        };
        // Twice near the matte: the second takes its areas from the first.
        const auto near = render(false), again = render(false), all = render(true);
        ASSERT_EQ(near.size(), all.size());
        size_t differ = 0;
        for (size_t i = 0; i < all.size(); ++i) differ += near[i] != all[i] || again[i] != all[i];
        EXPECT_EQ(differ, 0u) << "matte " << m << ", faces " << f << ": " << p;
      }
  }
}

// Bands of a figure's box hold every set cell, lie apart and leave out the
// empty corners of a slanted figure.
TEST(StudioLight, BandsHoldEveryCellOfTheirBoxes) {
  const uint32_t w = 12, h = 9;
  std::vector<uint8_t> cells(size_t(w) * h, 0);
  for (uint32_t y = 0; y < h; ++y) cells[y * w + y] = cells[y * w + y + 1] = 1;  // a slant
  cells[2 * w + 11] = 1;                                                         // a lone cell
  const auto boxes = special::cell_boxes(cells, w, h);
  for (uint32_t band : {1u, 2u, 4u, 9u}) {
    const auto bands = special::banded(cells, w, boxes, band);
    std::vector<int> held(cells.size(), 0);
    size_t area = 0;
    for (const gpu::PixelRect& r : bands) {
      area += size_t(r.width) * r.height;
      for (uint32_t y = r.y; y < r.y + r.height; ++y)
        for (uint32_t x = r.x; x < r.x + r.width; ++x) ++held[y * w + x];
    }
    for (size_t i = 0; i < cells.size(); ++i) {
      EXPECT_LE(held[i], 1) << "band " << band << ", cell " << i;
      EXPECT_TRUE(!cells[i] || held[i] == 1) << "band " << band << ", cell " << i;
    }
    if (band < 4) {
      EXPECT_LT(area, size_t(w) * h / 2) << "band " << band;
    }
  }
}

}  // namespace
}  // namespace quenlory
