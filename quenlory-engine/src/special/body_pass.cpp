// The body tool: people found on a 128-wide proxy of the person map, groups
// split by their faces, and one bending pass per person.
#include "special/body_pass.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/chain_helpers.h"
#include "engine/params.h"
#include "engine/readback.h"
#include "engine/shaders.h"
#include "lib/joined_pass.h"
#include "special/chain_kit.h"
#include "special/kept_blurs.h"

namespace quenlory::passes::body_pass {

namespace {

// Finds the people in a person map, works out each one's head size and waist height, and draws the
// bend that reshapes them. The map is shrunk and read back to the CPU, where blobs become
// 32-sample profiles, faces split the groups and a frame is fitted to each item. The search is
// remembered per map and thread, so later renders of the same map skip the read-back. Drawing is
// planned first, sorted into turns that must run in order, and then recorded, with a soft blur of
// the map beside each person's profile.
struct Blob {
  std::vector<float> left, right;  // per proxy row; right <= left: no samples
  int first = std::numeric_limits<int>::max(), last = -1;
  size_t count = 0;
};

// Each of the 32 samples is a Gaussian-weighted mean of the rows around it, so a ragged edge or a
// row without width does not dent the profile. The caller passes blobs of five rows or more.
Person profile_of(const Blob& b, uint32_t width, uint32_t height) {
  Person p;
  p.y0 = float(b.first) / float(height);
  p.y1 = float(b.last + 1) / float(height);
  p.at_bottom = b.last >= int(height) - 2;
  const float span = float(b.last - b.first);
  // Twice the squared sigma, in rows, plus 0.5 to keep it above zero: a span of 100 rows gives a
  // sigma of 3.5 and a spread of 25.
  const float spread = 0.5f + 2 * (0.035f * span) * (0.035f * span);
  for (int j = 0; j < 32; ++j) {
    const float rj = float(b.first) + span * float(j) / 31;
    double ws = 0, cs = 0, hs = 0;
    for (int row = b.first; row <= b.last; ++row) {
      const float l = b.left[row], r = b.right[row];
      if (!(r > l)) continue;
      const double wt = std::exp(-double((float(row) - rj) * (float(row) - rj)) / spread);
      ws += wt;
      cs += wt * (l + r) / 2 / width;
      hs += wt * (r - l) / 2 / width;
    }
    p.cx[j] = ws > 0 ? float(cs / ws) : 0;
    p.hw[j] = ws > 0 ? float(hs / ws) : 0;
  }
  return p;
}

}  // namespace

// Flood fills the samples of 0.5 or more through their four direct neighbours, so blobs touching
// only at a corner stay apart. A sample count that does not match the size gives no people.
std::vector<Person> find_people(std::span<const float> s, uint32_t width, uint32_t height) {
  std::vector<Person> out;
  if (s.size() != size_t(width) * height) return out;
  std::vector<int> label(s.size(), -1);
  std::vector<Blob> blobs;
  std::vector<uint32_t> stack;
  for (uint32_t start = 0; start < s.size(); ++start) {
    if (label[start] >= 0 || !(s[start] >= 0.5f)) continue;
    const int id = int(blobs.size());
    // This reference holds through the fill because blobs grows only when the next start is found.
    Blob& b = blobs.emplace_back();
    b.left.assign(height, std::numeric_limits<float>::max());
    b.right.assign(height, std::numeric_limits<float>::lowest());
    label[start] = id;
    stack.push_back(start);
    while (!stack.empty()) {
      const uint32_t i = stack.back();
      stack.pop_back();
      const uint32_t x = i % width, y = i / width;
      const float v = s[i];
      // A sample counts as the covered share of its texel, which places the edge between texels:
      // 0.75 at x = 10 puts a left edge at 10.25, or a right edge at 10.75. A lone sample of
      // exactly 0.5 gives equal edges, and profile_of skips that row.
      b.left[y] = std::min(b.left[y], float(x) + 1 - v);
      b.right[y] = std::max(b.right[y], float(x) + v);
      b.first = std::min(b.first, int(y));
      b.last = std::max(b.last, int(y));
      ++b.count;
      auto visit = [&](uint32_t n) {
        if (label[n] < 0 && s[n] >= 0.5f) {
          // Labelled when pushed, not when popped, so that no texel enters the stack twice.
          label[n] = id;
          stack.push_back(n);
        }
      };
      // Without the column tests, i - 1 and i + 1 would wrap into the neighbouring row.
      if (x > 0) visit(i - 1);
      if (x + 1 < width) visit(i + 1);
      if (y > 0) visit(i - width);
      if (y + 1 < height) visit(i + width);
    }
  }
  // Specks go: a blob needs 0.4 % of the proxy, 66 texels of 128 x 128, and at least five rows.
  const float least = 0.004f * float(width) * float(height);
  for (const Blob& b : blobs) {
    if (float(b.count) < least || b.last < b.first + 4) continue;
    out.push_back(profile_of(b, width, height));
  }
  // Stable, so blobs of equal height keep their scan order and the cut to eight gives the same
  // people each time.
  std::stable_sort(out.begin(), out.end(),
                   [](const Person& a, const Person& b) { return (a.y1 - a.y0) > (b.y1 - b.y0); });
  if (out.size() > 8) out.resize(8);
  return out;
}

std::vector<FaceMark> face_marks(const std::vector<std::vector<std::array<float, 2>>>& faces,
                                 uint32_t w, uint32_t h) {
  std::vector<FaceMark> out;
  for (const auto& f : faces) {
    // Shorter sets are skipped, so a mark's index need not match its face's.
    if (f.size() < 478) continue;
    const auto &a = f[10], &b = f[234], &c = f[454], &d = f[152];
    FaceMark m;
    m.x = (a[0] + b[0] + c[0] + d[0]) / 4;
    m.y = (a[1] + b[1] + c[1] + d[1]) / 4;
    // Measured in pixels so that a tilted face keeps its length: 30 across and 40 down is 50
    // pixels, or 0.1 of a picture 500 high. The floor of 4 pixels keeps the size above zero.
    const float dx = (d[0] - a[0]) * float(w), dy = (d[1] - a[1]) * float(h);
    m.size = std::max(std::hypot(dx, dy), 4.0f) / float(h);
    m.chin = d[1];
    out.push_back(m);
  }
  return out;
}

namespace {
// The profile sample nearest to height y. Callers have checked that y lies strictly between y0 and
// y1, so the divisor is positive.
int row_of(const Person& p, float y) {
  return std::clamp(int(std::lround((y - p.y0) / (p.y1 - p.y0) * 31)), 0, 31);
}
}  // namespace

// A blob holding two or more faces becomes one item a face, all with the blob's heights; any other
// blob stays one item, with a face attached when one lies close enough.
std::vector<BodyItem> split_by_faces(const std::vector<Person>& people,
                                     const std::vector<FaceMark>& marks) {
  std::vector<BodyItem> out;
  for (const Person& p : people) {
    std::vector<const FaceMark*> inside;
    for (const FaceMark& m : marks) {
      if (!(m.y > p.y0 && m.y < p.y1)) continue;
      const int j = row_of(p, m.y);
      if (std::fabs(m.x - p.cx[j]) < p.hw[j]) inside.push_back(&m);
    }
    if (inside.size() >= 2) {
      for (const FaceMark* m : inside) {
        float r = std::numeric_limits<float>::max();
        for (const FaceMark* o : inside)
          if (o != m) r = std::min(r, std::fabs(o->x - m->x));
        BodyItem it{p, 1, *m};
        it.person.cx.fill(m->x);
        // Faces at 0.3 and 0.5 are 0.2 apart, so each half width is at most 0.09 and the profiles
        // end at 0.39 and 0.41. Faces at the same x get a width of 0, which run_body raises to its
        // minimum.
        for (float& hw : it.person.hw) hw = std::min(hw, 0.45f * r);
        out.push_back(it);
      }
      continue;
    }
    BodyItem it{p, 0, {}};
    for (const FaceMark& m : marks) {
      if (!(m.y > p.y0 && m.y < p.y1)) continue;
      const int j = row_of(p, m.y);
      if (std::fabs(m.x - p.cx[j]) < p.hw[8] + 0.05f) {
        it.face = 1;
        it.mark = m;
        break;
      }
    }
    out.push_back(it);
  }
  return out;
}

// With a face, the head size comes from the mark; without one it is estimated from the figure's
// width and height. The waist is then the narrowest profile sample near its expected height.
BodyFrame body_frame(const BodyItem& item, uint32_t w, uint32_t h) {
  const Person& p = item.person;
  BodyFrame f;
  if (item.face) {
    f.hs = 1.3f * item.mark.size;
    f.cy = item.mark.chin;
  } else {
    float m = 0;
    for (int i = 0; i < 15; ++i) m = std::max(m, p.hw[i]);
    float e = 2 * m * (float(w) / float(h)) / 2.1f;
    // When the feet may be in view, the height has a say too, through a geometric mean: a height
    // of 0.72 suggests 0.1, and a width estimate of 0.09 brings it to about 0.095.
    if (!p.at_bottom) e = std::sqrt((p.y1 - p.y0) / 7.2f * e);
    f.hs = std::min(e, 0.4f * (p.y1 - p.y0));
    f.cy = p.y0 + f.hs;
  }
  const float d = f.cy + 1.75f * f.hs;
  f.wy = d;
  const float span = p.y1 - p.y0;
  // A figure that ends too soon below the chin has no waist to search for: the expected height
  // stands.
  if (p.y1 <= f.cy + 2.4f * f.hs || !(span > 0) || !(f.hs > 0)) return f;
  const int lo = std::max(int(std::lround((f.cy + 1.2f * f.hs - p.y0) / span * 31)), 0);
  const int hi = std::min(int(std::lround((f.cy + 2.6f * f.hs - p.y0) / span * 31)), 31);
  float best = std::numeric_limits<float>::infinity();
  for (int i = lo; i <= hi; ++i) {
    const float yi = p.y0 + span * float(i) / 31;
    // Distance from the expected height costs 15 % a head size: a half width of 0.10 one head away
    // costs 0.115 and loses to 0.11 at the expected height.
    const float cost = p.hw[i] * (1 + std::fabs(yi - d) * 0.15f / f.hs);
    if (std::isfinite(cost) && cost < best) {
      best = cost;
      f.wy = yi;
    }
  }
  return f;
}

namespace {

// One hook for all threads, unlike the people cache; while it is empty, read_proxy uses the
// engine's own read-back.
ReadBack& read_back_fn() {
  static ReadBack fn;
  return fn;
}

// The weak pointer names the map without keeping it alive.
struct Cached {
  std::weak_ptr<const void> map;
  std::vector<Person> people;
};
thread_local std::deque<Cached> people_cache;

// Compares owners, which needs no lock and works for expired pointers. An entry's control block
// outlives its map, so a new map cannot pass for a dead one.
bool same(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

Result<std::vector<uint8_t>, EngineError> read_proxy(Engine& e, const GpuTex& t) {
  if (read_back_fn()) return read_back_fn()(e, t);
  return readback::read_texture(e.device, e.queue, t, 4);
}

}  // namespace

void set_read_back(ReadBack read) { read_back_fn() = std::move(read); }
void clear_people_cache() { people_cache.clear(); }

std::vector<Person> people(Engine& e, gpu::CommandEncoder& pending, const GpuTex& map) {
  const std::weak_ptr<const void> key = map.texture.identity();
  std::erase_if(people_cache, [](const Cached& c) { return c.map.expired(); });
  for (const Cached& c : people_cache)
    if (same(c.map, key)) return c.people;

  const uint32_t pw = 128;
  // Keeps the map's proportions, with at least 8 rows: a map of 1000 x 500 gives 128 x 64.
  const uint32_t ph = std::max<uint32_t>(
      uint32_t(std::lround(double(map.height) * 128 / std::max(map.width, 1u))), 8);
  e.queue.submit(pending.finish());
  GpuTex proxy = e.display_target(pw, ph, gpu::TextureFormat::Rgba8Unorm);
  gpu::CommandEncoder enc = e.device.create_command_encoder("quenlory-body");
  e.run_pass(enc, "body_small", shaders::body("body_small"), proxy, map, nullptr, nullptr, nullptr,
             special::sized(pw, ph));
  e.queue.submit(enc.finish());
  auto bytes = read_proxy(e, proxy);
  // Only a read that worked is remembered: a failed one is tried again.
  if (!bytes.ok() || bytes->size() != size_t(pw) * ph * 4) return {};
  std::vector<float> samples(size_t(pw) * ph);
  // Only the first channel is used. A byte of 128 becomes 0.502 and counts as a person, 127
  // becomes 0.498 and does not.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = float((*bytes)[i * 4]) / 255;
  std::vector<Person> found = find_people(samples, pw, ph);
  // A search that found nobody is remembered as well. Hits do not reorder the entries, so the
  // oldest search drops out first.
  people_cache.push_front({key, found});
  if (people_cache.size() > 4) people_cache.resize(4);
  return found;
}

}  // namespace quenlory::passes::body_pass

namespace quenlory::special {

using namespace passes::body_pass;

// None means there is nothing to bend and the picture stands; an empty texture means that the
// closing pass has already drawn the result.
std::optional<GpuTex> run_body(Chain& c) {
  const float s = params::pct(c.params(), "shape"), t = params::pct(c.params(), "waist");
  if (c.in.maps.empty()) return std::nullopt;
  const GpuTex* map = map_of(c.in, Aux::Person);
  if (!map) map = map_of(c.in, Aux::Subject);
  if (!map || (s == 0 && t == 0)) return std::nullopt;
  const auto items = split_by_faces(people(c.e, c.enc, *map), face_marks(c.in.faces, c.w, c.h));
  if (items.empty()) return std::nullopt;

  // A person's pass moves pixels only within 1.35 half widths of the
  // profile and 6 % of its height beyond its ends: it draws only there. People
  // who neither draw nor read where another draws are drawn as one turn.
  struct Planned {
    LocalTurns::Draw draw;
    size_t turn = 0;
    float soft = 0;  // the soft map's blur
  };
  std::vector<Planned> plan;
  std::vector<std::pair<gpu::PixelRect, gpu::PixelRect>> drawn;  // draws, reads of this turn
  // A deque, because the planned draws point at these textures and growing a vector would move
  // them.
  std::deque<GpuTex> profiles;
  size_t turn = 0;
  for (const BodyItem& item : items) {
    const Person& p = item.person;
    const BodyFrame f = body_frame(item, c.w, c.h);
    std::vector<float> prof(32 * 4);
    float mean = 0, left = 1, right = 0;
    for (int i = 0; i < 32; ++i) {
      prof[i * 4] = p.cx[i];
      prof[i * 4 + 1] = p.hw[i];
      prof[i * 4 + 3] = 1;
      mean += p.hw[i] / 32;
      // The minimum gives samples of zero width a narrow strip to draw in.
      const float reach = 1.35f * std::max(p.hw[i], 0.002f);
      left = std::min(left, p.cx[i] - reach);
      right = std::max(right, p.cx[i] + reach);
    }
    PassUniforms u = c.base;
    u.p0 = {p.y0, p.y1, f.wy, 0.75f * f.hs};
    u.p1 = {f.cy, f.cy + 0.6f * f.hs, 0.16f * s, 0.38f * t};
    // Absolute values, so that sliders of opposite sign do not cancel in the bound: 1 and -0.5
    // give 0.3 * (0.16 + 0.19) = 0.105 of the width.
    u.p2[0] = 0.3f * (0.16f * std::fabs(s) + 0.38f * std::fabs(t));
    const float tall = std::max(p.y1 - p.y0, 1e-4f);
    const float top = p.y0 - 0.06f * tall, bottom = p.y0 + 1.06f * tall;
    // The bicubic reads reach the largest shift and two texels beyond.
    const float shift = u.p2[0] + 3.0f / float(c.w);
    const auto area = uv_area(left, top, right, bottom, c.w, c.h);
    const auto reads = uv_area(left - shift, top, right + shift, bottom, c.w, c.h);
    const auto meets = [](const gpu::PixelRect& a, const gpu::PixelRect& b) {
      return a.width && a.height && b.width && b.height && a.x < b.x + b.width &&
             b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    };
    // Draws of one turn share one source, so a person who reads or covers what an earlier one
    // changed has to wait for the next turn. Only the current turn is compared, which keeps people
    // in order.
    if (std::any_of(drawn.begin(), drawn.end(),
                    [&](const auto& d) { return meets(d.first, area) || meets(d.first, reads); })) {
      ++turn;
      drawn.clear();
    }
    drawn.emplace_back(area, reads);
    const GpuTex& profile =
        profiles.emplace_back(upload_rgba16f(c.e.device, c.e.queue, 32, 1, prof));
    plan.push_back({{"p_body", shaders::body("p_body"), &profile, nullptr, u, area},
                    turn,
                    std::max(std::min(mean, 0.3f) * 0.2f * float(map->width), 0.5f)});
  }

  // The soft maps, kept while the map lives: a slider drag blurs them once.
  // People whose blurs shrink the map alike share its copy.
  tidy_kept_blurs(c.e);
  std::map<uint32_t, GpuTex> copies;
  for (Planned& pl : plan) {
    if ((pl.draw.aux2 = kept_blur(c.e, *map, pl.soft))) continue;
    // Zero means the blur is taken straight from the map, without a shrunk copy.
    const uint32_t f = wide_shrink(pl.soft);
    if (f && !copies.count(f)) copies.emplace(f, wide_copy(c.e, c.enc, *map, f));
    pl.draw.aux2 = &keep_blur(c.e, *map, pl.soft,
                              f ? wide_blur_of_copy(c.e, c.enc, copies.at(f), f, pl.soft)
                                : wide_blur(c.e, c.enc, *map, pl.soft));
  }
  // Given back only now, as several blurs may read the same copy.
  for (auto& [f, copy] : copies) c.give(std::move(copy));

  // The first turn draws beside a copy of the rest of the picture.
  const auto turn_draws = [&](size_t k) {
    std::vector<LocalTurns::Draw> draws;
    for (const Planned& pl : plan)
      if (pl.turn == k) draws.push_back(pl.draw);
    return draws;
  };
  // Each turn's people are drawn in one render pass; a lone turn may draw
  // the render's output pass too.
  if (turn == 0 && draw_closing_draws(c.e, c.enc, c.closing, c.src, turn_draws(0))) return GpuTex{};
  GpuTex first = draw_apart_together(c.e, c.enc, c.src, turn_draws(0));
  std::optional<GpuTex> out;
  if (turn > 0) {
    LocalTurns turns(c.e, c.enc, first);
    for (size_t k = 1; k <= turn; ++k) {
      const auto draws = turn_draws(k);
      // The box starts inside out, so a turn whose draws are all empty leaves it that way and is
      // skipped below.
      uint32_t x0 = c.w, y0 = c.h, x1 = 0, y1 = 0;
      for (const LocalTurns::Draw& d : draws) {
        if (d.area.width == 0 || d.area.height == 0) continue;
        x0 = std::min(x0, d.area.x), y0 = std::min(y0, d.area.y);
        x1 = std::max(x1, d.area.x + d.area.width), y1 = std::max(y1, d.area.y + d.area.height);
      }
      if (x1 <= x0 || y1 <= y0) continue;
      turns.pass_drawn(
          [&](const GpuTex& target, const GpuTex& from) {
            record_draws_together(c.e, c.enc, target, from, draws);
          },
          {x0, y0, x1 - x0, y1 - y0});
    }
    out = turns.take();
    // Released only after the turns, which started from it, have handed over their result.
    c.give(std::move(first));
  } else {
    out = std::move(first);
  }
  return out;
}

}  // namespace quenlory::special
