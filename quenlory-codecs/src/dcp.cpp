// Reading DNG camera profiles and baking them into 3D tables.
#include "codecs/dcp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "contract/utf8.h"
#include "still_codec.h"
#include "utf8.h"

namespace quenlory {

namespace {

// Turns a DNG camera profile into a 3D lookup table. DcpProfile::parse walks the profile's TIFF
// directory through Reader and collects matrices, hue/saturation/value tables, a tone curve and
// names; absent or unusable entries stay empty. to_lut then runs each grid colour through the
// matrix to linear ProPhoto RGB, through the tables, back to sRGB and through the curve.
// dcp::load_dcp_lut joins the two by way of from_file, which also supplies a name where the
// profile has none.
constexpr const char* kShort = "this .dcp profile is too short";
constexpr const char* kInvalid = "this file is not a valid DNG Camera Profile (.dcp)";
constexpr const char* kDamaged = "this .dcp profile header is damaged";

// Reads integers in the file's byte order without checking bounds, so callers must first prove
// that the whole value lies inside d.
struct Reader {
  std::span<const uint8_t> d;
  bool big = false;
  uint16_t u16(uint64_t at) const {
    return big ? uint16_t(d[at] << 8 | d[at + 1]) : uint16_t(d[at + 1] << 8 | d[at]);
  }
  uint32_t u32(uint64_t at) const {
    return big ? uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 |
                     uint32_t(d[at + 3])
               : uint32_t(d[at + 3]) << 24 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 1]) << 8 |
                     uint32_t(d[at]);
  }
  uint64_t u64(uint64_t at) const {
    const uint64_t a = u32(at), b = u32(at + 4);
    return big ? a << 32 | b : b << 32 | a;
  }
};

// Byte sizes of the TIFF types 1 to 12.
constexpr uint32_t kTypeSize[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

// Converts one TIFF value to double. Types without a case, such as bytes and text, give 0, and so
// does a rational with a zero denominator. A signed rational of -1 over 2 gives -0.5.
double number(const Reader& r, uint16_t type, uint64_t at) {
  switch (type) {
    case 3:
      return r.u16(at);
    case 4:
      return r.u32(at);
    case 5: {
      const uint32_t den = r.u32(at + 4);
      return den == 0 ? 0 : double(r.u32(at)) / double(den);
    }
    case 10: {
      const int32_t den = int32_t(r.u32(at + 4));
      return den == 0 ? 0 : double(int32_t(r.u32(at))) / double(den);
    }
    case 11: {
      const uint32_t bits = r.u32(at);
      float f;
      // Copying the bits reinterprets them as a float without breaking the aliasing rules.
      std::memcpy(&f, &bits, 4);
      return f;
    }
    case 12: {
      const uint64_t bits = r.u64(at);
      double v;
      std::memcpy(&v, &bits, 8);
      return v;
    }
    default:
      return 0;
  }
}

// Takes the first nine values as a row-major matrix and ignores extra ones; fewer count as no
// matrix.
std::optional<DcpProfile::Matrix> matrix(const std::vector<double>& v) {
  if (v.size() < 9) return std::nullopt;
  DcpProfile::Matrix m;
  std::copy_n(v.begin(), 9, m.begin());
  return m;
}

// Converting a double outside the range of uint64_t is undefined, so values from 2^64 up saturate,
// while negatives and NaN become 0. apply_hsv_table later leaves colours unchanged for a zero hue
// count.
std::optional<DcpProfile::Dims> dims(const std::vector<double>& v) {
  if (v.size() < 3) return std::nullopt;
  DcpProfile::Dims d;
  for (int i = 0; i < 3; ++i)
    d[i] = v[i] > 0 ? (v[i] >= 1.8446744073709552e19 ? UINT64_MAX : uint64_t(v[i])) : 0;
  return d;
}

using M3 = std::array<double, 9>;
M3 mul(const M3& a, const M3& b) {
  M3 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
  return c;
}
std::array<double, 3> times(const M3& m, std::array<double, 3> v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}
// Divides the adjugate by the determinant. The negated comparison rejects a NaN determinant as
// well as one too close to zero.
std::optional<M3> inverse(const M3& m) {
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  if (!(std::fabs(det) >= 1e-8)) return std::nullopt;
  return M3{(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
            (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
            (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
            (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
            (m[0] * m[4] - m[1] * m[3]) / det};
}

constexpr M3 kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr std::array<double, 3> kD50 = {0.96422, 1, 0.82521};
// Each row sums to the matching component of kD50, so linear sRGB white lands on the D50 white.
constexpr M3 kSrgbToXyz = {0.4360747, 0.3850649, 0.1430804, 0.2225045, 0.7168786,
                           0.0606169, 0.0139322, 0.0971045, 0.7141733};
constexpr M3 kXyzToProPhoto = {1.3459433, -0.2556075, -0.0511118, -0.5445989, 1.5081673,
                               0.0205351, 0,          0,          1.2118128};
// Linear sRGB to ProPhoto RGB, used when no profile matrix applies. Its rows sum to about 1, which
// keeps neutral colours neutral.
constexpr M3 kIdentityInput = {0.5293459019608,     0.33007278968757003, 0.14058128859963,
                               0.09837430818524003, 0.8734609922391201,  0.02816461808864,
                               0.01688321829216,    0.11767247603759999, 0.86544434635824};
constexpr M3 kProPhotoToSrgb = {2.03407574354055,      -0.7273341931680999, -0.30674159569645,
                                -0.22881320470485988,  1.2317301418828699,  -0.002916928486009999,
                                -0.008569768671310013, -0.15328663936873,   1.1618564336730401};

double decode_srgb(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
// The first test also turns NaN into 0, and the result stays within 0..1.
double encode_srgb(double x) {
  if (!(x > 0)) return 0;
  if (x >= 1) return 1;
  return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
}

// `rising`: the x never fall, so the first bracketing pair is found by bisection.
float through_curve(const std::vector<std::pair<float, float>>& curve, bool rising, float v) {
  if (v <= curve.front().first) return curve.front().second;
  if (v >= curve.back().first) return curve.back().second;
  size_t from = 0;
  if (rising) {
    auto it =
        std::lower_bound(curve.begin() + 1, curve.end(), v,
                         [](const std::pair<float, float>& p, float x) { return p.first < x; });
    // The search starts at the second point, so this index cannot go below zero, and it names the
    // same pair a scan from the start would find.
    from = size_t(it - curve.begin()) - 1;
  }
  for (size_t i = from; i + 1 < curve.size(); ++i) {
    const auto [x0, y0] = curve[i];
    const auto [x1, y1] = curve[i + 1];
    // Two points with equal x would divide by zero, so the first one's y is used.
    if (x0 <= v && v <= x1) return y0 + (y1 - y0) * (x1 == x0 ? 0.0f : (v - x0) / (x1 - x0));
  }
  // Reached when no pair brackets v, which then passes unchanged.
  return v;
}

}  // namespace

CodecResult<DcpProfile> DcpProfile::parse(std::span<const uint8_t> data) {
  if (data.size() < 16) return err(CodecError::unsupported(kShort));
  Reader r{data, false};
  if (data[0] == 'M' && data[1] == 'M')
    r.big = true;
  else if (!(data[0] == 'I' && data[1] == 'I'))
    return err(CodecError::unsupported(kInvalid));
  const uint16_t mark = r.u16(2);
  if (mark != 42 && mark != 0x4352) return err(CodecError::unsupported(kInvalid));
  // Offsets are held in 64 bits, so adding to a 32-bit value from the file cannot wrap round the
  // size checks.
  const uint64_t ifd = r.u32(4), size = data.size();
  if (size < ifd + 2) return err(CodecError::unsupported(kDamaged));

  DcpProfile p;
  const uint32_t entries = r.u16(ifd);
  for (uint32_t i = 0; i < entries; ++i) {
    const uint64_t e = ifd + 2 + 12 * uint64_t(i);
    // A directory cut short ends the loop, and the entries read so far are kept.
    if (e + 12 > size) break;
    const uint16_t tag = r.u16(e), type = r.u16(e + 2);
    const uint64_t count = r.u32(e + 4);
    if (type < 1 || type > 12) continue;
    // A 32-bit count times at most 8 fits in 64 bits.
    const uint64_t bytes = count * kTypeSize[type];
    if (bytes == 0) continue;
    // TIFF keeps up to four bytes of data in the entry itself and otherwise stores an offset
    // there. Two 16-bit values sit at e + 8, while nine floats take 36 bytes and are found through
    // the offset.
    const uint64_t at = bytes <= 4 ? e + 8 : r.u32(e + 8);
    // This check keeps the readers below in bounds, and it limits count to the file size before
    // they allocate.
    if (at + bytes > size) continue;
    auto numbers = [&] {
      std::vector<double> v;
      v.reserve(count);
      for (uint64_t k = 0; k < count; ++k) v.push_back(number(r, type, at + k * kTypeSize[type]));
      return v;
    };
    // Tables straight into 32-bit floats.
    auto table = [&] {
      std::vector<float> v(count);
      for (uint64_t k = 0; k < count; ++k) {
        const uint64_t at_k = at + k * kTypeSize[type];
        if (type == 11) {
          const uint32_t bits = r.u32(at_k);
          std::memcpy(&v[k], &bits, 4);
        } else {
          v[k] = float(number(r, type, at_k));
        }
      }
      return v;
    };
    auto text = [&] {
      std::string s(reinterpret_cast<const char*>(data.data() + at), count);
      s = lossy_utf8(s);
      while (!s.empty() && s.back() == '\0') s.pop_back();
      return std::string(trim_space(s));
    };
    switch (tag) {
      case 50708:
        p.unique_camera_model = text();
        break;
      case 50721:
        p.color_matrix1 = matrix(numbers());
        break;
      case 50936:
        p.profile_name = text();
        break;
      case 50937:
        p.hue_sat_dims = dims(numbers());
        break;
      case 50938:
        p.hue_sat_data = table();
        break;
      case 50940: {
        const auto v = numbers();
        // A curve needs two points, that is four numbers; an odd number at the end is dropped.
        if (v.size() < 4) break;
        std::vector<std::pair<float, float>> curve;
        for (size_t k = 0; k + 1 < v.size(); k += 2)
          curve.emplace_back(float(v[k]), float(v[k + 1]));
        p.tone_curve = std::move(curve);
        break;
      }
      case 50964:
        p.forward_matrix1 = matrix(numbers());
        break;
      case 50981:
        p.look_dims = dims(numbers());
        break;
      case 50982:
        p.look_data = table();
        break;
      default:
        break;
    }
  }
  // from_file compares against this same text to recognise an unnamed profile, so both must change
  // together.
  if (p.profile_name.empty()) p.profile_name = "Camera profile";
  return p;
}

CodecResult<DcpProfile> DcpProfile::from_file(const std::filesystem::path& path) {
  auto bytes = still::read_file(path);
  if (!bytes.ok()) return err(bytes.error());
  auto p = parse(*bytes);
  if (!p.ok()) return p;
  // A file called Portrait.dcp gives the name Portrait, provided the stem is valid UTF-8.
  if (p->profile_name == "Camera profile") {
    const std::string stem = path.stem().string();
    if (!stem.empty() && is_valid_utf8(stem)) p->profile_name = stem;
  }
  return p;
}

CubeLut DcpProfile::to_lut(uint32_t n) const {
  // At least two steps per axis keep the division by N - 1 defined.
  const uint32_t N = std::clamp(n, 2u, 65u);
  M3 M = kIdentity;
  if (forward_matrix1 && color_matrix1)
    M = mul(*forward_matrix1, *color_matrix1);
  else if (forward_matrix1)
    M = *forward_matrix1;
  else if (color_matrix1)
    if (auto inv = inverse(*color_matrix1)) M = mul(*inv, *color_matrix1);
  // Scaling each row by kD50 / w makes the matrix map D50 white onto itself. If w[0] came out at
  // half of kD50[0], the first row would be doubled. A white component that is tiny, negative or
  // NaN cannot be scaled this way, so the identity takes over.
  const auto w = times(M, kD50);
  if (!(w[0] > 1e-4 && w[1] > 1e-4 && w[2] > 1e-4))
    M = kIdentity;
  else
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) M[i * 3 + j] *= kD50[i] / w[i];
  // A holds the whole way from linear sRGB to ProPhoto RGB, so each grid point needs one matrix
  // product before the tables.
  const M3 A = M == kIdentity ? kIdentityInput : mul(kXyzToProPhoto, mul(M, kSrgbToXyz));
  const bool hs = hue_sat_dims && hue_sat_data, look = look_dims && look_data;
  const bool curve = tone_curve && !tone_curve->empty();
  // An unsorted curve cannot be bisected and is scanned from its start instead; the order is
  // tested once for all grid points.
  const bool rising =
      curve && std::is_sorted(tone_curve->begin(), tone_curve->end(),
                              [](const auto& a, const auto& b) { return a.first < b.first; });

  CubeLut lut;
  lut.title = profile_name;
  lut.size = N;
  lut.data.reserve(size_t(N) * N * N);
  std::vector<double> grid(N);
  // Grid positions are sRGB-encoded inputs, decoded once per axis step. With N = 17, step 8 is 0.5
  // and decodes to about 0.214.
  for (uint32_t i = 0; i < N; ++i) grid[i] = decode_srgb(double(i) / double(N - 1));
  // Red varies fastest and blue slowest, so a colour sits at index (b * N + g) * N + r.
  for (uint32_t b = 0; b < N; ++b)
    for (uint32_t g = 0; g < N; ++g)
      for (uint32_t r = 0; r < N; ++r) {
        auto p = times(A, {grid[r], grid[g], grid[b]});
        // Negative components would upset the saturation and value computed from the largest and
        // smallest one.
        for (double& c : p) c = std::max(c, 0.0);
        if (hs) p = dcp::apply_hsv_table(p, *hue_sat_dims, *hue_sat_data);
        if (look) p = dcp::apply_hsv_table(p, *look_dims, *look_data);
        const auto q = times(kProPhotoToSrgb, p);
        std::array<float, 3> out;
        for (int k = 0; k < 3; ++k) {
          float v = float(encode_srgb(q[k]));
          // The curve works on sRGB-encoded values, so it must follow encode_srgb.
          if (curve) v = through_curve(*tone_curve, rising, v);
          out[k] = std::clamp(v, 0.0f, 1.0f);
        }
        lut.data.push_back(out);
      }
  return lut;
}

namespace dcp {

// Shifts hue and scales saturation and value by factors interpolated from the table, then returns
// to RGB. Unusable dimensions, a product that overflows or a table that is too short return the
// colour unchanged; surplus table values are ignored.
std::array<double, 3> apply_hsv_table(std::array<double, 3> rgb, DcpProfile::Dims dims,
                                      std::span<const float> table) {
  const auto [H, S, V] = dims;
  uint64_t cells = 0;
  if (!(S >= 2 && V >= 1 && H >= 1)) return rgb;
  if (__builtin_mul_overflow(H, S, &cells) || __builtin_mul_overflow(cells, V, &cells) ||
      __builtin_mul_overflow(cells, uint64_t(3), &cells) || table.size() < cells)
    return rgb;
  const auto [r, g, b] = rgb;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  double h = 0;
  // A grey has no hue, and dividing by a tiny d would give noise, so h stays 0.
  if (d > 1e-6) {
    if (r == mx)
      h = ((g - b) / d + (b > g ? 6 : 0)) / 6;
    else if (g == mx)
      h = ((b - r) / d + 2) / 6;
    else
      h = ((r - g) / d + 4) / 6;
  }
  const double s = mx > 1e-6 ? d / mx : 0, v = mx;

  const double hx = h * double(H);
  // Hue is circular: an h that rounds to 1 wraps to the first column, and with H = 90 the
  // neighbour of column 89 is column 0.
  const uint64_t h0 = uint64_t(std::fmod(std::floor(hx), double(H)));
  const uint64_t h1 = h0 + 1 == H ? 0 : h0 + 1;
  const double fh = hx - std::floor(hx);
  // The upper limit keeps s0 below the last column, so s1 is a real neighbour. With S = 30 and s =
  // 1, sx is 28.9999, s0 is 28 and s1 is 29.
  const double sx = std::clamp(s * double(S - 1), 0.0, double(S) - 1.0001);
  const uint64_t s0 = uint64_t(std::floor(sx)), s1 = std::min(s0 + 1, S - 1);
  const double fs = sx - double(s0);
  uint64_t v0 = 0, v1 = 0;
  double fv = 0;
  // One value plane needs no interpolation, and its clamp would have an upper limit below zero.
  if (V >= 2) {
    const double vx = std::clamp(v * double(V - 1), 0.0, double(V) - 1.0001);
    v0 = uint64_t(std::floor(vx)), v1 = std::min(v0 + 1, V - 1), fv = vx - double(v0);
  }
  auto entry = [&](uint64_t vi, uint64_t hi, uint64_t si, int c) {
    // Value is the outermost index, then hue, then saturation, with three floats per cell. With H
    // = 90 and S = 30, cell (0, 1, 2) starts at (30 + 2) * 3 = 96.
    return double(table[((vi * H + hi) * S + si) * 3 + uint64_t(c)]);
  };
  auto lerp = [](double a, double b, double t) { return a + (b - a) * t; };
  double k[3];
  for (int c = 0; c < 3; ++c) {
    auto plane = [&](uint64_t vi) {
      return lerp(lerp(entry(vi, h0, s0, c), entry(vi, h0, s1, c), fs),
                  lerp(entry(vi, h1, s0, c), entry(vi, h1, s1, c), fs), fh);
    };
    k[c] = lerp(plane(v0), plane(v1), fv);
  }
  // k[0] is in degrees while h runs from 0 to 1. A hue of 0.95 shifted by 36 degrees gives 1.05
  // and wraps to 0.05.
  double nh = std::fmod(h + k[0] / 360, 1.0);
  if (nh < 0) nh += 1;
  // Adding 1 to a tiny negative hue can round to exactly 1.
  if (nh >= 1) nh = 0;
  const double ns = std::clamp(s * k[1], 0.0, 1.0), nv = std::clamp(v * k[2], 0.0, 1.0);

  // The hue circle has six sectors, and f is the position within one. Hue 1/3 at full saturation
  // and value gives sector 2 with P = T = 0, which is pure green.
  const double x = nh * 6;
  const int i = int(std::fmod(std::floor(x), 6.0));
  const double f = x - std::floor(x), P = nv * (1 - ns), Q = nv * (1 - ns * f),
               T = nv * (1 - ns * (1 - f));
  switch (i) {
    case 0:
      return {nv, T, P};
    case 1:
      return {Q, nv, P};
    case 2:
      return {P, nv, T};
    case 3:
      return {P, Q, nv};
    case 4:
      return {T, P, nv};
    default:
      return {nv, P, Q};
  }
}

CodecResult<CubeLut> load_dcp_lut(const std::filesystem::path& path) {
  auto p = DcpProfile::from_file(path);
  if (!p.ok()) return err(p.error());
  return p->to_lut(17);
}

}  // namespace dcp

}  // namespace quenlory
