// Object erasing into one erase patch: refusals, masks that mark nothing,
// local fills that never touch the model, model fills, the scene-referred
// round trip, overlapping places and repeatability.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/erase.h"
#include "ai/inpaint.h"
#include "codecs/patch.h"
#include "model_kit.h"

namespace quenlory::ai {
namespace {

namespace fs = std::filesystem;

// Runs ai_inpaint on generated pictures and masks and checks the patch that comes back: its place,
// its colours and the coverage in the fourth value of each pixel. Most tests work by comparison,
// either with the source picture, with a second mask or with a second runtime. A runtime whose
// folder has no model can only succeed when the fill is made locally, which is how local and model
// fills are told apart. The last test needs no picture and checks how plan_rounds orders crops
// that overlap.
GrayMap blank(uint32_t w, uint32_t h) { return {std::vector<uint8_t>(size_t(w) * h, 0), w, h}; }

// The ends are exclusive and nothing is clipped, so x1 and y1 must stay within the map: 20, 20,
// 60, 60 marks 40 x 40 pixels.
void rect(GrayMap& m, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t v = 255) {
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x) m.data[size_t(y) * m.width + x] = v;
}

// Takes picture coordinates and subtracts the patch's corner. The pixel must lie inside the patch:
// the subtraction is unsigned, so an x left of p.x wraps to a huge index.
const float* at(const ErasePatch& p, uint32_t x, uint32_t y) {
  return &p.values[(size_t(y - p.y) * p.width + (x - p.x)) * 4];
}

// GoogleTest builds a new fixture for each test, so the folder and its model are never shared
// between tests.
class Inpaint : public ::testing::Test {
 protected:
  test::TempDir dir;
  // The model is made on the first call and found again by later calls in the same test. A failure
  // is an EXPECT because ASSERT cannot be used in a function that returns a value.
  AiRuntime with_model() {
    if (!fs::exists(dir.path / "lama.onnx")) {
      EXPECT_TRUE(test::make_model("lama", dir.path / "lama.onnx", {"mean"}));
    }
    return test::runtime_for(dir.path);
  }
  // The subfolder is never created, so a fill that needs the model fails with the missing file's
  // name.
  AiRuntime without_model() { return test::runtime_for(dir.path / "none"); }
};

// The mask of twelves is painted but too faint to count, so it gets the same answer as an empty
// one. The last case has both an empty picture and a full mask, and so fixes that the picture is
// checked first.
TEST_F(Inpaint, Refusals) {
  const LinearImage pic = test::flat_image(200, 100, 0.3f, 0.3f, 0.3f);
  GrayMap twelves = blank(200, 100);
  rect(twelves, 20, 20, 60, 60, 12);
  GrayMap whole = blank(200, 100);
  rect(whole, 0, 0, 200, 100);
  struct Case {
    LinearImage picture;
    GrayMap mask;
    std::string text;
  } cases[] = {
      {pic, blank(200, 100), "Paint over what to erase first."},
      {pic, twelves, "Paint over what to erase first."},
      {pic, blank(0, 0), "Paint over what to erase first."},
      {pic, whole, "Too much is marked. Leave some of the photo around the part to erase."},
      {LinearImage{}, whole, "The picture has no pixels"},
  };
  for (const Case& c : cases) {
    auto r = with_model().ai_inpaint(c.picture, c.mask);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, AiError::Kind::Message);
    EXPECT_EQ(r.error().fmt(), c.text);
  }
  // Two large marks are two places: no limit.
  GrayMap two = blank(200, 100);
  // Columns 0 to 94 and 105 to 199 are marked, 190 of 200, which is nearly as much as the refused
  // full mask.
  rect(two, 0, 0, 95, 100);
  rect(two, 105, 0, 200, 100);
  EXPECT_TRUE(with_model().ai_inpaint(pic, two));
}

// A mark of 15 is strong enough to give a patch but not to make a hole. Coverage must then be 0
// and the colours exactly the picture's, with no rounding from a conversion.
TEST_F(Inpaint, MarksOfFifteenMakeNoHole) {
  LinearImage pic = test::flat_image(200, 100, 0.2f, 0.4f, 0.6f);
  GrayMap m = blank(200, 100);
  rect(m, 50, 30, 90, 70, 15);
  auto r = without_model().ai_inpaint(pic, m);
  ASSERT_TRUE(r) << r.error().fmt();
  // Without this check an empty patch would pass, since the loops below would not run.
  ASSERT_GT(r->width, 0u);
  for (uint32_t y = r->y; y < r->y + r->height; ++y)
    for (uint32_t x = r->x; x < r->x + r->width; ++x) {
      const float* p = at(*r, x, y);
      const float* o = &pic.pixels[(size_t(y) * 200 + x) * 4];
      ASSERT_EQ(p[3], 0.0f);
      ASSERT_EQ(p[0], o[0]);
      ASSERT_EQ(p[2], o[2]);
    }
}

TEST_F(Inpaint, SmallMarkOnALargePhotoIsFilledLocally) {
  // 6000 pixels long: pad 7, limits 55 and 133; a 20-pixel mark.
  LinearImage pic =
      test::magick(dir.path, "wide", "-size 6000x300 xc:grey50 -seed 4 +noise Gaussian -blur 0x1");
  ASSERT_EQ(pic.width, 6000u);
  // The mask is coarser than the picture: 300 rows become 204.8, rounded to 205.
  const uint32_t mw = 4096, mh = uint32_t(std::round(300.0 * 4096 / 6000));
  const Stroke dab{{{0.5f, 0.5f}}, 20.0f / 6000.0f, 0.5f, 1.0f, std::nullopt};
  const GrayMap mask = erase::stroke_mask(std::span(&dab, 1), mw, mh);
  auto with = with_model().ai_inpaint(pic, mask);
  ASSERT_TRUE(with) << with.error().fmt();
  AiRuntime not_loaded = with_model();
  not_loaded.runtime_ready = false;
  // One runtime lacks the model file, the other has the file but is marked as not ready. Equal
  // values from both show that the model had no part in the first result either.
  for (const AiRuntime& rt : {without_model(), not_loaded}) {
    auto r = rt.ai_inpaint(pic, mask);
    ASSERT_TRUE(r) << r.error().fmt();
    EXPECT_EQ(r->values, with->values);
    EXPECT_EQ(std::tie(r->x, r->y, r->width, r->height),
              std::tie(with->x, with->y, with->width, with->height));
  }
  EXPECT_EQ(with->frame_width, 6000u);
  EXPECT_EQ(with->frame_height, 300u);
  // The centre is covered; the crop's corners keep the picture.
  EXPECT_EQ(at(*with, 3000, 150)[3], 1.0f);
  const float* corner = at(*with, with->x, with->y);
  EXPECT_EQ(corner[3], 0.0f);
  EXPECT_EQ(corner[1], pic.pixels[(size_t(with->y) * 6000 + with->x) * 4 + 1]);
}

TEST_F(Inpaint, WideMarkRunsTheModel) {
  LinearImage pic = test::flat_image(600, 400, 0.25f, 0.25f, 0.25f);
  test::paint(pic, 200, 100, 400, 300, 0.02f, 0.02f, 0.02f);
  GrayMap mask = blank(600, 400);
  // The mark reaches 10 pixels beyond the dark square on each side. The tiny model fills with the
  // mean colour outside the hole, so a dark edge left unmarked would pull the fill away from 0.25.
  rect(mask, 190, 90, 410, 310);
  auto missing = without_model().ai_inpaint(pic, mask);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().fmt(), "missing model file: lama.onnx");
  auto r = with_model().ai_inpaint(pic, mask);
  ASSERT_TRUE(r) << r.error().fmt();
  // The dark square is gone: the fill is the grey around it.
  for (uint32_t y = 100; y < 300; y += 7)
    for (uint32_t x = 200; x < 400; x += 7) {
      const float* p = at(*r, x, y);
      ASSERT_EQ(p[3], 1.0f);
      ASSERT_NEAR(p[1], 0.25f, 0.02f) << x << "," << y;
    }
  // Far from the grown hole: A = 0 and the picture's colour.
  const float* far = at(*r, r->x, r->y);
  EXPECT_EQ(far[3], 0.0f);
  EXPECT_EQ(far[0], 0.25f);
}

// On a flat picture the right fill is the surrounding colour itself. A curve applied in one
// direction only would shift it, so the scene-referred run must give the same numbers as the plain
// one.
TEST_F(Inpaint, SceneReferredColoursComeBackThroughTheInverseCurve) {
  for (bool scene : {false, true}) {
    LinearImage pic = test::flat_image(300, 200, 0.5f, 0.4f, 0.3f);
    pic.scene_referred = scene;
    GrayMap mask = blank(300, 200);
    rect(mask, 140, 90, 160, 110);
    auto r = without_model().ai_inpaint(pic, mask);
    ASSERT_TRUE(r) << r.error().fmt();
    const float* p = at(*r, 150, 100);
    EXPECT_EQ(p[3], 1.0f);
    EXPECT_NEAR(p[0], 0.5f, 0.002f) << scene;
    EXPECT_NEAR(p[1], 0.4f, 0.002f) << scene;
    EXPECT_NEAR(p[2], 0.3f, 0.002f) << scene;
  }
}

TEST_F(Inpaint, AMaskFinerThanThePictureIsAveragedOverEachPixel) {
  LinearImage pic = test::magick(dir.path, "small", "-size 200x100 -seed 2 plasma:grey30-grey70");
  ASSERT_EQ(pic.width, 200u);
  GrayMap coarse = blank(200, 100), fine = blank(400, 200);
  rect(coarse, 40, 40, 60, 60);
  // These are the coarse edges doubled, so each 2 x 2 block is wholly marked or wholly clear. The
  // averages are then exact and the two patches can be compared bit for bit.
  rect(fine, 80, 80, 120, 120);
  auto a = without_model().ai_inpaint(pic, coarse);
  auto b = without_model().ai_inpaint(pic, fine);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(std::tie(a->x, a->y, a->width, a->height), std::tie(b->x, b->y, b->width, b->height));
  EXPECT_EQ(a->values, b->values);
}

// The expected value combines the lone mark's coverage with itself, as when the crops of both
// places cover the first mark: 0.5 alone becomes 1 - 0.5 * 0.5 = 0.75.
TEST_F(Inpaint, OverlappingPlacesCombineCoverage) {
  LinearImage pic = test::magick(dir.path, "scene", "-size 300x200 -seed 7 plasma:grey30-grey70");
  ASSERT_EQ(pic.width, 300u);
  GrayMap one = blank(300, 200), two = blank(300, 200);
  rect(one, 100, 100, 110, 110);
  rect(two, 100, 100, 110, 110);
  rect(two, 130, 100, 140, 110);
  auto a = without_model().ai_inpaint(pic, one);
  auto b = without_model().ai_inpaint(pic, two);
  ASSERT_TRUE(a && b);
  size_t rim = 0;
  // The columns stop at 112, short of the second mark at 130, so that its own coverage does not
  // enter the comparison.
  for (uint32_t y = 85; y < 125; ++y)
    for (uint32_t x = 85; x < 113; ++x) {
      const float alone = at(*a, x, y)[3], both = at(*b, x, y)[3];
      ASSERT_NEAR(both, 1.0f - (1.0f - alone) * (1.0f - alone), 1e-5f) << x << "," << y;
      // Coverage of 0 or 1 stays the same when combined with itself, so only partly covered pixels
      // really test the formula.
      rim += alone > 0.0f && alone < 1.0f;
    }
  EXPECT_GT(rim, 0u);
}

TEST_F(Inpaint, SamePictureAndMaskGiveTheSamePatch) {
  LinearImage pic =
      test::magick(dir.path, "busy", "-size 900x700 -seed 3 plasma: +noise Gaussian -blur 0x1");
  ASSERT_EQ(pic.width, 900u);
  GrayMap mask = blank(900, 700);
  rect(mask, 400, 300, 460, 340);    // local, with grain
  rect(mask, 100, 100, 260, 300);    // the model, with texture
  // For k = 0 the mark starts at 500, 500 and for k = 6 at 504, 506, so the two share 6 x 4
  // pixels. Neighbours within a row are 30 apart and do not touch.
  for (uint32_t k = 0; k < 12; ++k)  // small ones apart and overlapping, erased side by side
    rect(mask, 500 + 30 * (k % 6) + 4 * (k / 6), 500 + 6 * (k / 6), 510 + 30 * (k % 6),
         510 + 6 * (k / 6));
  auto a = with_model().ai_inpaint(pic, mask);
  auto b = with_model().ai_inpaint(pic, mask);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->values, b->values);
}

TEST(InpaintRounds, PlansWhoseCropsMeetAreErasedInTheirOrder) {
  using inpaint::InpaintPlan;
  auto box = [](uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    InpaintPlan p;
    p.x = x, p.y = y, p.w = w, p.h = h;
    return p;
  };
  std::vector<InpaintPlan> scattered;
  uint32_t seed = 12345;
  // The low bits of such a generator repeat after short periods, so the division keeps the high
  // ones.
  auto next = [&](uint32_t n) { return (seed = seed * 1103515245u + 12345u) / 65536u % n; };
  for (int k = 0; k < 200; ++k)
    scattered.push_back(box(next(900), next(600), 1 + next(80), 1 + next(80)));
  const struct {
    const char* name;
    std::vector<InpaintPlan> plans;
    size_t rounds;  // 0: not checked
  } cases[] = {
      {"apart", {box(0, 0, 10, 10), box(10, 0, 10, 10), box(0, 10, 10, 10)}, 1},
      {"a chain", {box(0, 0, 10, 10), box(9, 0, 10, 10), box(18, 0, 10, 10)}, 3},
      {"the same crop", {box(5, 5, 4, 4), box(5, 5, 4, 4), box(5, 5, 4, 4)}, 3},
      {"one over all", {box(0, 0, 2, 2), box(8, 8, 2, 2), box(0, 0, 10, 10)}, 2},
      {"none", {}, 0},
      {"scattered", scattered, 0},
  };
  for (const auto& c : cases) {
    const auto rounds = inpaint::plan_rounds(c.plans);
    if (c.rounds) {
      EXPECT_EQ(rounds.size(), c.rounds) << c.name;
    }
    // -1 means not seen yet, which lets the loops below find both repeated and forgotten plans.
    std::vector<int> round_of(c.plans.size(), -1);
    for (size_t r = 0; r < rounds.size(); ++r)
      for (size_t k : rounds[r]) {
        ASSERT_LT(k, c.plans.size()) << c.name;
        EXPECT_EQ(round_of[k], -1) << c.name << ": plan " << k << " twice";
        round_of[k] = int(r);
      }
    for (size_t k = 0; k < c.plans.size(); ++k) {
      ASSERT_GE(round_of[k], 0) << c.name << ": plan " << k << " left out";
      for (size_t j = 0; j < k; ++j) {
        const InpaintPlan &a = c.plans[j], &b = c.plans[k];
        // Crops that only share an edge do not meet: 0 to 10 and 10 to 20 fail 10 < 10. In the
        // chain, the first and third crops are apart, yet the third waits for the second, hence
        // three rounds.
        const bool meet = a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
        if (meet) {
          EXPECT_LT(round_of[j], round_of[k]) << c.name << ": " << j << " before " << k;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quenlory::ai
