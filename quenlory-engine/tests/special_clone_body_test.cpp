// Clone and heal spots, and the body tool's people search and its cache.
#include "engine/special_passes.h"
#include "special/body_pass.h"
#include "special/special_lists.h"
#include "tool_math.h"

namespace quenlory {
namespace {

using namespace tm;
using namespace passes::body_pass;
using passes::clone_pass::spot_list;
using test::edit_of;
using test::engine;

TEST(CloneSpots, ListFallbacksAndBounds) {
  struct Case {
    const char* json;
    size_t count;
  } cases[] = {
      {R"({"spots": [{"from": [0.1, 0.1], "to": [0.5, 0.5], "size": 0}]})", 0},
      {R"({"spots": [{"from": [0.1, 0.1], "to": [0.5, 0.5], "size": 0.1, "opacity": 0}]})", 0},
      {R"({"spots": [{"from": [0.1], "to": [0.5, 0.5], "size": 0.1}]})", 0},
      {R"({"spots": [{"from": ["x", 0.1], "to": [0.5, 0.5], "size": 0.1}]})", 0},
      {R"({"spots": [3, "spot", [1, 2], {"from": [0.1, 0.1], "to": [0.5, 0.5], "size": 0.1}]})", 1},
      {R"({"spots": {"from": [0.1, 0.1]}})", 0},
  };
  for (const Case& k : cases) EXPECT_EQ(spot_list(test::params(k.json)).size(), k.count) << k.json;

  auto one = spot_list(test::params(R"({"spots": [{"from": [0.1, 0.2], "to": [0.5, 0.6],
      "size": 0.1, "opacity": 300, "softness": 250, "mode": "Clone",
      "points": [[0.3, 0.3], [0.4]]}]})"));
  ASSERT_EQ(one.size(), 1u);  // one valid point: drawn at from and to as they stand
  EXPECT_EQ(one[0].from, (std::array<float, 2>{0.1f, 0.2f}));
  EXPECT_EQ(one[0].opacity, 1.0f);
  EXPECT_EQ(one[0].softness, 1.0f);
  EXPECT_TRUE(one[0].heal);  // only "clone" itself clones

  auto stroke = spot_list(test::params(R"({"spots": [{"from": [0.1, 0], "to": [0, 0.2],
      "size": 0.1, "mode": "clone", "softness": -5, "points": [[0.3, 0.3], [0.4, 0.5]]}]})"));
  ASSERT_EQ(stroke.size(), 2u);
  EXPECT_NEAR(stroke[1].from[0], 0.5f, 1e-6f);
  EXPECT_NEAR(stroke[1].to[1], 0.7f, 1e-6f);
  EXPECT_FALSE(stroke[1].heal);
  EXPECT_EQ(stroke[0].softness, 0.0f);

  std::string many = R"({"spots": [)";
  for (int i = 0; i < 300; ++i)
    many += std::string(i ? "," : "") + R"({"from": [0.1, 0.1], "to": [0.2, 0.2], "size": 0.01})";
  EXPECT_EQ(spot_list(test::params(many + "]}")).size(), 256u);
}

std::vector<float> checker(uint32_t w, uint32_t h) {
  std::vector<float> px;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float v = 0.05f + 0.02f * float((x * 7 + y * 13) % 19);
      px.insert(px.end(), {v, v * 0.8f, 0.3f, 1});
    }
  return px;
}

TEST(CloneSpots, ClonePatchIsTheWholePixelShiftedSource) {
  const uint32_t w = 40, h = 30;
  const auto px = checker(w, h);
  // Centre (20.3, 15.2) px; the source is 10.6 px left: moved by 11 whole pixels.
  auto out = test::run_edit(px, w, h, edit_of("clone", R"({"spots": [{"to": [0.5075, 0.5067],
      "from": [0.2425, 0.5067], "size": 0.2, "mode": "clone"}]})"));
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float dx = x + 0.5f - 20.3f, dy = y + 0.5f - 15.2f;
      const float r = std::hypot(dx, dy) / 4;  // R = 0.2 * 40 / 2
      const size_t i = (size_t(y) * w + x) * 4;
      if (r < 0.97f) {
        EXPECT_NEAR(out[i], px[i - 11 * 4], 1e-3f) << x << "," << y;
      } else if (r >= 1) {
        EXPECT_NEAR(out[i], px[i], 1e-3f) << x << "," << y;
      }
    }
}

TEST(CloneSpots, LaterSpotsSeeEveryEarlierOne) {
  // Each spot draws only around itself, into one of two targets in turn: a
  // spot copying from where an earlier one landed must see that patch, and
  // the last result must hold every patch.
  const uint32_t w = 40, h = 30;
  const auto px = checker(w, h);
  struct Move {
    float tx, ty, sx, sy;  // whole pixels: centres at .5 pixel offsets of 0.1
  };
  const Move moves[] = {{10.1f, 8.1f, 30.1f, 20.1f},
                        {30.1f, 8.1f, 10.1f, 8.1f},
                        {20.1f, 22.1f, 30.1f, 8.1f},
                        {10.1f, 20.1f, 20.1f, 22.1f}};
  std::string json = R"({"spots": [)";
  for (const Move& m : moves)
    json += std::string(&m == moves ? "" : ",") + "{\"to\": [" + std::to_string(m.tx / w) + ", " +
            std::to_string(m.ty / h) + "], \"from\": [" + std::to_string(m.sx / w) + ", " +
            std::to_string(m.sy / h) + "], \"size\": 0.15, \"mode\": \"clone\"}";
  auto out = test::run_edit(px, w, h, edit_of("clone", json + "]}"));
  std::vector<float> want = px;
  for (const Move& m : moves) {
    const std::vector<float> before = want;
    const int dx = int(std::lround(m.sx - m.tx)), dy = int(std::lround(m.sy - m.ty));
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        if (std::hypot(x + 0.5f - m.tx, y + 0.5f - m.ty) < 0.97f * 3)  // R = 0.15 * 40 / 2
          for (size_t c = 0; c < 4; ++c)
            want[(size_t(y) * w + x) * 4 + c] =
                before[(size_t(int(y) + dy) * w + size_t(int(x) + dx)) * 4 + c];
  }
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      bool rim = false;  // the soft edge between 0.97 R and R is left out
      for (const Move& m : moves) {
        const float r = std::hypot(x + 0.5f - m.tx, y + 0.5f - m.ty) / 3;
        rim = rim || (r >= 0.97f && r < 1);
      }
      if (rim) continue;
      const size_t i = (size_t(y) * w + x) * 4;
      EXPECT_NEAR(out[i], want[i], 1e-3f) << x << "," << y;
    }
}

TEST(CloneSpots, SpotsApartGiveWhatTheyGiveOneByOne) {
  // Heal and clone spots that neither read nor draw where another draws are
  // drawn together; a later spot reading an earlier one's patch waits for it.
  const uint32_t w = 64, h = 48;
  std::vector<float> px(size_t(w) * h * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = i % 4 == 3 ? 1 : float((i * 29) % 17) / 16;
  const char* spots[] = {
      R"({"to": [0.2, 0.3], "from": [0.2, 0.7], "size": 0.1, "softness": 30})",
      R"({"to": [0.6, 0.3], "from": [0.8, 0.3], "size": 0.08, "mode": "clone"})",
      R"({"to": [0.4, 0.7], "from": [0.2, 0.3], "size": 0.1})",
      R"({"to": [0.8, 0.75], "from": [0.6, 0.75], "size": 0.06, "opacity": 70})",
  };
  std::string all = R"({"spots": [)";
  std::vector<float> want = px;
  for (const char* s : spots) {
    all += std::string(s == spots[0] ? "" : ",") + s;
    want = test::run_edit(want, w, h, edit_of("clone", std::string(R"({"spots": [)") + s + "]}"));
  }
  test::expect_near_all(test::run_edit(px, w, h, edit_of("clone", all + "]}")), want, 1e-3f);
}

TEST(CloneSpots, HealTakesTheRimColourAndNothingWithoutARim) {
  // Left half 0.2, right half 0.6: heal a patch from the right into the left.
  const uint32_t w = 64, h = 32;
  std::vector<float> px;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const float v = x < 32 ? 0.2f : 0.6f;
      px.insert(px.end(), {v, v, v, 1});
    }
  auto out = test::run_edit(px, w, h, edit_of("clone", R"({"spots": [{"to": [0.25, 0.5],
      "from": [0.75, 0.5], "size": 0.125}]})"));
  EXPECT_NEAR(out[(16 * w + 16) * 4], 0.2f, 0.01f);
  // A spot whose rim lies outside the picture everywhere: copied as it is.
  auto bare = test::run_edit(px, w, h, edit_of("clone", R"({"spots": [{"to": [0.25, 0.5],
      "from": [0.75, 0.5], "size": 1.2}]})"));
  EXPECT_NEAR(bare[(16 * w + 16) * 4], 0.6f, 0.01f);
}

// A proxy of samples with filled rectangles [x0, x1) x [y0, y1).
struct Proxy {
  uint32_t w = 128, h = 96;
  std::vector<float> s = std::vector<float>(size_t(128) * 96, 0.0f);
  void fill(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1, float v = 1) {
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x) s[y * w + x] = v;
  }
};

TEST(BodyPeople, BlobsApartTallestFirstAndSmallOnesDropped) {
  Proxy p;
  p.fill(10, 30, 30, 80);    // shorter person
  p.fill(60, 80, 10, 90);    // taller person
  p.fill(100, 103, 10, 14);  // too short: four rows
  p.fill(110, 112, 50, 56);  // too few samples
  auto people = find_people(p.s, p.w, p.h);
  ASSERT_EQ(people.size(), 2u);
  EXPECT_NEAR(people[0].y0, 10.0f / 96, 1e-6f);
  EXPECT_NEAR(people[0].y1, 90.0f / 96, 1e-6f);
  EXPECT_NEAR(people[0].cx[10], 70.0f / 128, 1e-4f);
  EXPECT_NEAR(people[0].hw[10], 10.0f / 128, 1e-4f);
  EXPECT_FALSE(people[0].at_bottom);
  // A partly covered edge sample widens the row by its share.
  Proxy q;
  q.fill(20, 40, 10, 60);
  q.fill(40, 41, 10, 60, 0.5f);
  EXPECT_NEAR(find_people(q.s, q.w, q.h)[0].hw[15], 10.25f / 128, 1e-4f);
}

TEST(BodyPeople, NinthBlobIsDroppedAndCutFiguresKnowIt) {
  Proxy p;
  for (uint32_t i = 0; i < 9; ++i) p.fill(2 + i * 14, 10 + i * 14, 10, 40 + i * 6);
  p.fill(0, 128, 94, 96);  // the bottom two rows: joins nothing tall
  auto people = find_people(p.s, p.w, p.h);
  ASSERT_EQ(people.size(), 8u);
  for (const Person& q : people) EXPECT_GT(q.y1, 45.0f / 96);  // the shortest left out
  Proxy cut;
  cut.fill(40, 80, 40, 96);
  EXPECT_TRUE(find_people(cut.s, cut.w, cut.h)[0].at_bottom);
}

std::vector<std::array<float, 2>> face_at(float x, float y, float size, size_t n = 478) {
  std::vector<std::array<float, 2>> f(n, {x, y});
  f[10] = {x, y - size / 2};
  f[152] = {x, y + size / 2};
  f[234] = {x - size / 3, y};
  f[454] = {x + size / 3, y};
  return f;
}

TEST(BodyPeople, GroupsSplitByTheirFaces) {
  Person group;
  group.y0 = 0.1f;
  group.y1 = 0.9f;
  group.cx.fill(0.5f);
  group.hw.fill(0.3f);
  const auto marks = face_marks(
      {face_at(0.35f, 0.2f, 0.1f), face_at(0.6f, 0.2f, 0.1f), face_at(0.5f, 0.2f, 0.1f, 477)}, 100,
      100);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_NEAR(marks[0].size, 0.1f, 1e-5f);
  auto items = split_by_faces({group}, marks);
  ASSERT_EQ(items.size(), 2u);
  for (const BodyItem& it : items) {
    EXPECT_EQ(it.face, 1);
    for (float hw : it.person.hw) EXPECT_LE(hw, 0.45f * 0.25f + 1e-6f);
  }
  EXPECT_NEAR(items[1].person.cx[0], 0.6f, 1e-6f);
  // One face near but outside the blob's half width still attaches by hw[8] + 0.05.
  Person thin = group;
  thin.hw.fill(0.05f);
  auto single = split_by_faces({thin}, face_marks({face_at(0.58f, 0.3f, 0.1f)}, 100, 100));
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].face, 1);
  EXPECT_EQ(split_by_faces({thin}, face_marks({face_at(0.7f, 0.3f, 0.1f)}, 100, 100))[0].face, 0);
}

TEST(BodyPeople, HeadAndWaistFallbacks) {
  Person p;
  p.y0 = 0.2f;
  p.y1 = 1.0f;
  p.hw.fill(0.1f);
  p.at_bottom = true;
  BodyItem cut{p, 0, {}};
  const BodyFrame f = body_frame(cut, 200, 100);
  const float e = 2 * 0.1f * 2 / 2.1f;  // the upper body's width alone
  EXPECT_NEAR(f.hs, std::min(e, 0.4f * 0.8f), 1e-5f);
  EXPECT_NEAR(f.cy, 0.2f + f.hs, 1e-5f);
  // A person too short for the search takes the default waist.
  Person s = p;
  s.y1 = 0.3f;
  s.at_bottom = false;
  const BodyFrame g = body_frame({s, 0, {}}, 100, 100);
  EXPECT_NEAR(g.wy, g.cy + 1.75f * g.hs, 1e-6f);
  // A narrow row inside the range wins.
  Person w = p;
  BodyItem face{w, 1, {0.5f, 0.25f, 0.1f, 0.3f}};
  const BodyFrame base = body_frame(face, 100, 100);
  const int i = int(std::lround((base.cy + 1.75f * base.hs - w.y0) / 0.8f * 31)) + 2;
  face.person.hw[i] = 0.02f;
  EXPECT_NEAR(body_frame(face, 100, 100).wy, w.y0 + 0.8f * i / 31, 1e-6f);
}

struct CountingReads {
  int reads = 0;
  bool fail = false;
  CountingReads() {
    set_read_back([this](Engine& e, const GpuTex& t) -> Result<std::vector<uint8_t>, EngineError> {
      ++reads;
      if (fail) return err(EngineError::buffer_map());
      return readback::read_texture(e.device, e.queue, t, 4);
    });
    clear_people_cache();
  }
  ~CountingReads() { set_read_back(nullptr); }
};

std::vector<uint8_t> person_map(uint32_t w, uint32_t h, uint32_t x0, uint32_t x1) {
  std::vector<uint8_t> m(size_t(w) * h, 0);
  for (uint32_t y = h / 8; y < h; ++y)
    for (uint32_t x = x0; x < x1; ++x) m[y * w + x] = 255;
  return m;
}

TEST(BodyPeople, SearchReadsBackOnlyOnAMissAndRetriesFailures) {
  CountingReads seam;
  const uint32_t w = 64, h = 48;
  RenderInputs in;
  in.maps[Aux::Person] = engine().upload_gray8(w, h, person_map(w, h, 20, 40));
  const auto px = checker(w, h);
  const Edit e = edit_of("body", R"({"shape": 60})");
  auto first = test::run_edit(px, w, h, e, in);
  auto second = test::run_edit(px, w, h, e, in);
  EXPECT_EQ(seam.reads, 1);
  test::expect_near_all(second, first, 1e-6f);
  EXPECT_GT(std::fabs(first[(30 * w + 39) * 4] - px[(30 * w + 39) * 4]), 1e-3f);

  // Another map never gets the old list.
  RenderInputs other;
  other.maps[Aux::Person] = engine().upload_gray8(w, h, person_map(w, h, 5, 15));
  auto moved = test::run_edit(px, w, h, e, other);
  EXPECT_EQ(seam.reads, 2);
  test::expect_near_all(
      std::vector<float>(moved.begin() + (30 * w + 30) * 4, moved.begin() + (30 * w + 31) * 4),
      std::vector<float>(px.begin() + (30 * w + 30) * 4, px.begin() + (30 * w + 31) * 4), 1e-3f);

  // A failed read-back changes nothing and is tried again next time.
  RenderInputs third;
  third.maps[Aux::Person] = engine().upload_gray8(w, h, person_map(w, h, 20, 40));
  seam.fail = true;
  test::expect_near_all(test::run_edit(px, w, h, e, third), px, 1e-3f);
  seam.fail = false;
  test::expect_near_all(test::run_edit(px, w, h, e, third), first, 1e-6f);
  EXPECT_EQ(seam.reads, 4);
}

// A slider drag blurs the person map's soft copy once: the next render
// of the same map runs fewer passes for the same pixels as a fresh map of
// the same content, and blurs of maps that are gone are dropped.
TEST(BodyPeople, SoftMapsAreBlurredOncePerMap) {
  const uint32_t w = 64, h = 48;
  GpuTex src = test::upload(w, h, checker(w, h));
  const auto bend = [&](const RenderInputs& in, const char* json, uint64_t& passes) {
    clear_people_cache();  // the search's pass and read-back every time
    return test::record([&](gpu::CommandEncoder& enc) {
      const auto before = engine().device.stats().buffers_created;
      auto out = run_special_passes(engine(), enc, src, edit_of("body", json), in);
      passes = engine().device.stats().buffers_created - before;
      return std::move(*out);
    });
  };
  uint64_t first = 0, drag = 0, fresh = 0;
  {
    RenderInputs in;
    in.maps[Aux::Person] = engine().upload_gray8(w, h, person_map(w, h, 20, 40));
    bend(in, R"({"shape": 60})", first);
    const auto dragged = bend(in, R"({"shape": 30})", drag);
    EXPECT_LT(drag, first);
    RenderInputs again;
    again.maps[Aux::Person] = engine().upload_gray8(w, h, person_map(w, h, 20, 40));
    test::expect_near_all(bend(again, R"({"shape": 30})", fresh), dragged, 0.0f);
    EXPECT_EQ(fresh, first);
  }
  // Two people of other widths in one map blur it each by their own sigma.
  uint64_t n = 0;
  RenderInputs other;
  auto two = person_map(w, h, 4, 10);
  const auto wide = person_map(w, h, 30, 52);
  for (size_t i = 0; i < two.size(); ++i) two[i] = std::max(two[i], wide[i]);
  other.maps[Aux::Person] = engine().upload_gray8(w, h, two);
  bend(other, R"({"shape": 60})", n);
  const auto key = other.maps.at(Aux::Person).texture.identity();
  size_t of_two = 0;
  for (const Engine::KeptBlur& k : engine().kept_blurs) {
    EXPECT_FALSE(k.map.expired());
    of_two += !k.map.owner_before(key) && !key.owner_before(k.map);
  }
  EXPECT_EQ(of_two, 2u);
}

TEST(BodyPeople, BothSlidersZeroRunNoPass) {
  RenderInputs in;
  in.maps[Aux::Person] = engine().upload_gray8(8, 8, std::vector<uint8_t>(64, 255));
  GpuTex src = test::upload(8, 8, checker(8, 8));
  auto enc = engine().device.create_command_encoder("test");
  const auto before = engine().device.stats().buffers_created;
  // Not neutral (a waist that is no number reads 0), yet nothing to bend.
  auto special =
      run_special_passes(engine(), enc, src, edit_of("body", R"({"shape": 0, "waist": "x"})"), in);
  EXPECT_FALSE(special.has_value());
  EXPECT_EQ(engine().device.stats().buffers_created, before);
  engine().queue.submit(enc.finish());
}

}  // namespace
}  // namespace quenlory

namespace quenlory {
namespace {

TEST(BodyPass, ShiftsUnderAFiftiethOfAPixelAreCopied) {
  const uint32_t w = 32, h = 16;
  GpuTex src = test::upload(w, h, checker(w, h));
  const auto px = test::read(src);
  std::vector<float> prof(32 * 4);
  for (int i = 0; i < 32; ++i) prof[i * 4] = 0.5f, prof[i * 4 + 1] = 0.2f, prof[i * 4 + 3] = 1;
  GpuTex profile = test::upload(32, 1, prof);
  GpuTex soft = test::upload(1, 1, {1, 1, 1, 1});
  auto bend = [&](float strength) {
    PassUniforms u;
    u.p0 = {0, 1, 0.5f, 0.1f};
    u.p1 = {0, 0.01f, strength, 0};
    u.p2[0] = 1;
    return tm::pass("p_body", src, u, &profile, &soft);
  };
  // k x hw = 1e-4 x 0.2: at most 0.0006 pixel.
  test::expect_near_all(bend(1e-4f), px, 0);
  const auto moved = bend(0.3f);
  float most = 0;
  for (size_t i = 0; i < px.size(); ++i) most = std::max(most, std::fabs(moved[i] - px[i]));
  EXPECT_GT(most, 0.01f);
}

}  // namespace
}  // namespace quenlory
