// Stroke lists, the brush rasteriser, its cache of the last eight rasters and
// the painting state a growing stroke continues from.
#include "engine/brush.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <span>
#include <vector>

#include <tbb/parallel_for.h>

namespace quenlory {

namespace {

std::optional<Stroke> read_stroke(const JsonValue& v) {
  const JsonObject* o = v.as_object();
  if (!o) return std::nullopt;
  const JsonValue* pts = o->find("points");
  const JsonValue::Array* arr = pts ? pts->as_array() : nullptr;
  auto size = o->find("size") ? o->find("size")->as_f64() : std::nullopt;
  auto soft = o->find("softness") ? o->find("softness")->as_f64() : std::nullopt;
  auto flow = o->find("flow") ? o->find("flow")->as_f64() : std::nullopt;
  if (!arr || !size || !soft || !flow) return std::nullopt;
  Stroke s;
  s.size = float(*size);
  s.softness = float(*soft);
  s.flow = float(*flow);
  if (const JsonValue* e = o->find("erase")) {
    auto b = e->as_bool();
    if (!b) return std::nullopt;
    s.erase = *b;
  }
  for (const JsonValue& p : *arr) {
    const JsonValue::Array* xy = p.as_array();
    if (!xy) return std::nullopt;
    std::vector<float> point;
    for (const JsonValue& c : *xy) {
      auto f = c.as_f64();
      if (!f) return std::nullopt;
      point.push_back(float(*f));
    }
    s.points.push_back(std::move(point));
  }
  return s;
}

// Rows row0 ... row1 - 1 and columns col0 ... col1 - 1 of a w x h float
// raster, packed from `v` with `stride` values a row, and the rectangle the
// stamps have touched.
struct Band {
  float* v;
  uint32_t w, h;
  int row0, row1;
  int col0 = 0, col1 = int(w);
  size_t stride = w;
  int touched0 = INT_MAX, touched1 = -1;
  int left = INT_MAX, right = -1;
};

Band whole(std::vector<float>& v, uint32_t w, uint32_t h) { return {v.data(), w, h, 0, int(h)}; }

// hypotf as glibc computes it (in double, rounded once), inlined: the same bits.
inline float distance(float x, float y) {
  return float(std::sqrt(double(x) * double(x) + double(y) * double(y)));
}

void stamp(Band& b, float cx, float cy, float R, float soft, float f, bool erase) {
  const int x0 = std::max(int(std::floor(cx - R)), b.col0);
  const int x1 = std::min(int(std::ceil(cx + R)), b.col1 - 1);
  const int y0 = std::max(int(std::floor(cy - R)), b.row0);
  const int y1 = std::min(int(std::ceil(cy + R)), b.row1 - 1);
  if (y0 <= y1 && x0 <= x1) {
    b.touched0 = std::min(b.touched0, y0);
    b.touched1 = std::max(b.touched1, y1);
    b.left = std::min(b.left, x0);
    b.right = std::max(b.right, x1);
  }
  for (int py = y0; py <= y1; ++py)
    for (int px = x0; px <= x1; ++px) {
      const float d = distance(float(px) - cx, float(py) - cy) / R;
      if (d >= 1) continue;
      float a = f;
      if (d > 1 - soft) {
        const float t = std::clamp((1 - d) / soft, 0.0f, 1.0f);
        a = t * t * (3 - 2 * t) * f;
      }
      float& c = b.v[size_t(py - b.row0) * b.stride + size_t(px - b.col0)];
      c = erase ? std::clamp(c * (1 - a), 0.0f, 1.0f) : std::clamp(c + a * (1 - c), 0.0f, 1.0f);
    }
}

// The stamps in order. A pixel sees them in the same order whichever rows
// go together, so bands of rows are painted side by side.
void stamp_all(Band& b, std::span<const std::array<float, 2>> centres, float R, float soft, float f,
               bool erase) {
  if (centres.empty()) return;
  float top = centres[0][1], bottom = top;
  for (const auto& c : centres) {
    top = std::min(top, c[1]);
    bottom = std::max(bottom, c[1]);
  }
  const int y0 = std::max(int(std::floor(top - R)), b.row0);
  const int y1 = std::min(int(std::ceil(bottom + R)), b.row1 - 1);
  if (y0 > y1) return;
  constexpr int kRows = 8;
  const double work = double(centres.size()) * double(R) * double(R) * 4;
  const int bands = work < 16384 ? 1 : (y1 - y0) / kRows + 1;
  const int rows = bands == 1 ? y1 - y0 + 1 : kRows;
  std::vector<Band> parts(size_t(bands), b);
  tbb::parallel_for(0, bands, [&](int i) {
    Band& part = parts[size_t(i)];
    part.row0 = y0 + i * rows;
    part.row1 = std::min(part.row0 + rows, y1 + 1);
    part.v = b.v + size_t(part.row0 - b.row0) * b.stride;
    for (const auto& c : centres) stamp(part, c[0], c[1], R, soft, f, erase);
  });
  for (const Band& part : parts) {
    b.touched0 = std::min(b.touched0, part.touched0);
    b.touched1 = std::max(b.touched1, part.touched1);
    b.left = std::min(b.left, part.left);
    b.right = std::max(b.right, part.right);
  }
}

void mix_hash(uint64_t& h, uint64_t x) {
  h ^= x + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  h *= 0xff51afd7ed558ccdull;
}
void mix_hash(uint64_t& h, float x) { mix_hash(h, uint64_t(std::bit_cast<uint32_t>(x))); }

struct RasterCache {
  std::mutex lock;
  std::vector<std::pair<uint64_t, std::shared_ptr<const std::vector<uint8_t>>>> entries;
};

RasterCache& raster_cache() {
  static RasterCache c;
  return c;
}

constexpr size_t kCacheEntries = 8;

}  // namespace

std::vector<Stroke> strokes_param(const ParamMap& params, std::string_view key) {
  const JsonValue* v = params.find(key);
  const JsonValue::Array* arr = v ? v->as_array() : nullptr;
  if (!arr) return {};
  std::vector<Stroke> out;
  for (const JsonValue& e : *arr) {
    auto s = read_stroke(e);
    if (!s) return {};
    if (!s->points.empty()) out.push_back(std::move(*s));
  }
  return out;
}

namespace assets_gpu {

namespace {

float stroke_radius(const Stroke& s, uint32_t w, uint32_t h) {
  return std::max(s.size * 0.5f * float(std::max(w, h)), 1.5f);
}

// Stamps the segments [from, to) of one stroke: segment j runs from point j
// to point j + 1, the last one onto itself.
void stamp_segments(Band& v, const Stroke& s, size_t from, size_t to) {
  const uint32_t w = v.w, h = v.h;
  const float soft = std::clamp(s.softness, 0.05f, 1.0f);
  const float f = std::clamp(s.flow, 0.05f, 1.0f);
  const float R = stroke_radius(s, w, h);
  const float spacing = std::max(R * 0.25f, 1.0f);
  const bool erase = s.erase.value_or(false);
  std::vector<std::array<float, 2>> centres;
  for (size_t j = from; j < to && j < s.points.size(); ++j) {
    const auto& a = s.points[j];
    const auto& b = s.points[std::min(j + 1, s.points.size() - 1)];
    if (a.size() < 2 || b.size() < 2) continue;
    const float ax = a[0] * float(w), ay = a[1] * float(h);
    const float bx = b[0] * float(w), by = b[1] * float(h);
    const float len = std::hypot(bx - ax, by - ay);
    const int n = int(std::ceil(std::max(len, 0.001f) / spacing));
    for (int k = 0; k <= n; ++k) {
      const float t = float(k) / float(n);
      centres.push_back({ax + (bx - ax) * t, ay + (by - ay) * t});
    }
  }
  stamp_all(v, centres, R, soft, f, erase);
}

uint8_t to_byte(float v) {
  return uint8_t(std::min(int(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f), 255));
}

// Converts `count` values from `from` into `to`.
void to_bytes(const float* from, uint8_t* to, size_t count) {
  for (size_t i = 0; i < count; ++i) to[i] = to_byte(from[i]);
}

// Converts the rectangle the band's stamps touched into `to`, a w x h
// raster of bytes.
void touched_to_bytes(const Band& b, uint8_t* to) {
  if (b.touched0 > b.touched1) return;
  const size_t n = size_t(b.right - b.left + 1);
  for (int y = b.touched0; y <= b.touched1; ++y)
    to_bytes(b.v + size_t(y - b.row0) * b.stride + size_t(b.left - b.col0),
             to + size_t(y) * b.w + size_t(b.left), n);
}

bool same_brush(const Stroke& a, const Stroke& b) {
  return a.size == b.size && a.softness == b.softness && a.flow == b.flow && a.erase == b.erase;
}

// The last painted list and its raster without the final segment of its
// last stroke, one per raster size: a stroke that grows by points, or a list
// that grows by a stroke, continues from it with the same stamps in the same
// order, also when renders of other sizes (the histogram's) come between.
struct GrowingState {
  std::vector<Stroke> strokes;
  uint32_t w = 0, h = 0;
  std::vector<float> open;
  std::vector<uint8_t> open_bytes;  // `open` converted
};

struct Growing {
  std::mutex lock;
  std::vector<GrowingState> states;  // most recently painted last
};

constexpr size_t kGrowingSizes = 4;

Growing& growing() {
  static Growing g;
  return g;
}

// The kept state of a w x h raster, made (dropping the least recent) if none.
GrowingState& state_of(Growing& all, uint32_t w, uint32_t h) {
  auto it = std::find_if(all.states.begin(), all.states.end(),
                         [&](const GrowingState& s) { return s.w == w && s.h == h; });
  if (it == all.states.end()) {
    if (all.states.size() >= kGrowingSizes) all.states.erase(all.states.begin());
    all.states.emplace_back();
    all.states.back().w = w;
    all.states.back().h = h;
  } else {
    std::rotate(it, it + 1, all.states.end());
  }
  return all.states.back();
}

// Paints `strokes` from the kept state where they continue it, else anew;
// leaves the new state kept and gives the finished raster.
std::vector<uint8_t> paint(const std::vector<Stroke>& strokes, uint32_t w, uint32_t h) {
  Growing& all = growing();
  std::lock_guard lock(all.lock);
  GrowingState& g = state_of(all, w, h);
  const size_t n = strokes.size(), old = g.strokes.size();
  bool continues = old > 0 && n >= old && n <= old + 1 && !g.strokes.back().points.empty();
  for (size_t i = 0; continues && i + 1 < old; ++i) continues = strokes[i] == g.strokes[i];
  if (continues) {
    const Stroke &was = g.strokes.back(), &now = strokes[old - 1];
    continues = same_brush(was, now) && now.points.size() >= was.points.size() &&
                std::equal(was.points.begin(), was.points.end(), now.points.begin()) &&
                (n == old || now.points.size() == was.points.size());
  }
  if (!continues) {
    g.open.assign(size_t(w) * h, 0.0f);
    g.open_bytes.assign(size_t(w) * h, 0);
    g.strokes.clear();
  }
  // Whole strokes before the last, then the last one up to its final point.
  size_t first = 0, from = 0;
  if (continues) {
    first = old - 1;
    from = g.strokes.back().points.size() - 1;
  }
  Band open = whole(g.open, w, h);
  for (size_t i = first; i < n; ++i) {
    const Stroke& s = strokes[i];
    const size_t end = i + 1 < n ? s.points.size() : s.points.empty() ? 0 : s.points.size() - 1;
    stamp_segments(open, s, i == first ? from : 0, end);
  }
  touched_to_bytes(open, g.open_bytes.data());
  g.strokes = strokes;
  std::vector<uint8_t> done = g.open_bytes;
  if (n == 0 || strokes.back().points.empty()) {
    g.strokes.clear();
    return done;
  }
  // The final segment paints only the square around the last point: that
  // part of the open raster takes it on a copy.
  const Stroke& last = strokes.back();
  const auto& p = last.points.back();
  if (p.size() < 2) return done;
  const float R = stroke_radius(last, w, h), cx = p[0] * float(w), cy = p[1] * float(h);
  Band dab{nullptr, w, h, std::max(int(std::floor(cy - R)), 0),
           std::min(int(std::ceil(cy + R)) + 1, int(h))};
  dab.col0 = std::max(int(std::floor(cx - R)), 0);
  dab.col1 = std::min(int(std::ceil(cx + R)) + 1, int(w));
  if (dab.row0 >= dab.row1 || dab.col0 >= dab.col1) return done;
  dab.stride = size_t(dab.col1 - dab.col0);
  std::vector<float> square(dab.stride * size_t(dab.row1 - dab.row0));
  for (int y = dab.row0; y < dab.row1; ++y)
    std::copy_n(g.open.begin() + ptrdiff_t(size_t(y) * w + size_t(dab.col0)), dab.stride,
                square.begin() + ptrdiff_t(size_t(y - dab.row0) * dab.stride));
  dab.v = square.data();
  stamp_segments(dab, last, last.points.size() - 1, last.points.size());
  touched_to_bytes(dab, done.data());
  return done;
}

}  // namespace

std::vector<uint8_t> rasterize_brush(const std::vector<Stroke>& strokes, uint32_t w, uint32_t h) {
  std::vector<float> v(size_t(w) * h, 0.0f);
  Band all = whole(v, w, h);
  for (const Stroke& s : strokes) stamp_segments(all, s, 0, s.points.size());
  std::vector<uint8_t> bytes(v.size());
  to_bytes(v.data(), bytes.data(), v.size());
  return bytes;
}

std::pair<uint32_t, uint32_t> brush_raster_size(uint32_t width, uint32_t height) {
  const double k = std::min(2048.0 / double(std::max({width, height, 1u})), 1.0);
  return {std::max(uint32_t(std::round(k * width)), 32u),
          std::max(uint32_t(std::round(k * height)), 32u)};
}

uint64_t brush_key(const std::vector<Stroke>& strokes, uint32_t width, uint32_t height) {
  uint64_t h = 0x51ed270b27e1f3a5ull;
  mix_hash(h, uint64_t(width));
  mix_hash(h, uint64_t(height));
  mix_hash(h, uint64_t(strokes.size()));
  for (const Stroke& s : strokes) {
    mix_hash(h, s.size);
    mix_hash(h, s.softness);
    mix_hash(h, s.flow);
    mix_hash(h, uint64_t(s.erase ? (*s.erase ? 2 : 1) : 0));
    mix_hash(h, uint64_t(s.points.size()));
    for (const auto& p : s.points) {
      mix_hash(h, uint64_t(p.size()));
      for (float c : p) mix_hash(h, c);
    }
  }
  return h;
}

std::shared_ptr<const std::vector<uint8_t>> cached_brush_raster(const std::vector<Stroke>& strokes,
                                                                uint32_t width, uint32_t height) {
  const uint64_t key = brush_key(strokes, width, height);
  RasterCache& c = raster_cache();
  {
    std::lock_guard g(c.lock);
    for (const auto& [k, raster] : c.entries)
      if (k == key) return raster;
  }
  auto raster = std::make_shared<const std::vector<uint8_t>>(paint(strokes, width, height));
  std::lock_guard g(c.lock);
  if (c.entries.size() >= kCacheEntries) c.entries.erase(c.entries.begin());
  c.entries.emplace_back(key, raster);
  return raster;
}

}  // namespace assets_gpu
}  // namespace quenlory
