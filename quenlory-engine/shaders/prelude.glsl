// Shared text placed before every pass body: the uniform block and bindings,
// the full-screen triangle, and the colour, noise and geometry helpers.

layout(std140, binding = 0) uniform PassUniforms {
  vec4 size;
  vec4 p0;
  vec4 p1;
  vec4 p2;
  vec4 p3;
  vec4 p4;
  vec4 p5;
  vec4 p6;
  vec4 flags;
} u;

// Sampled through the engine's one linear clamping sampler.
layout(binding = 0) uniform sampler2D t_src;
layout(binding = 1) uniform sampler2D t_aux1;
layout(binding = 2) uniform sampler2D t_aux2;
layout(binding = 3) uniform sampler2D t_aux3;

struct VsOut {
  vec4 pos;
  vec2 uv;
};

// One triangle over the whole target; uv (0, 0) is the top-left corner.
VsOut vs_main(uint vid) {
  float x = float((vid << 1u) & 2u);
  float y = float(vid & 2u);
  VsOut o;
  o.pos = vec4(2.0 * x - 1.0, 2.0 * y - 1.0, 0.0, 1.0);
  o.uv = vec2(x, 1.0 - y);
  return o;
}

const float PI = 3.14159265359;

float sat(float x) { return clamp(x, 0.0, 1.0); }
vec3 sat3(vec3 c) { return clamp(c, vec3(0.0), vec3(1.0)); }

// smoothstep and clamp as WGSL defines them: edges above each other give the
// falling ramp, and clamp is min(max(x, lo), hi) even when lo > hi.
#define QUENLORY_WGSL_RAMPS(T)                        \
  T smoothstep_w(T e0, T e1, T x) {                   \
    T t = clamp((x - e0) / (e1 - e0), T(0.0), T(1.0)); \
    return t * t * (3.0 - 2.0 * t);                   \
  }                                                   \
  T clamp_w(T x, T lo, T hi) { return min(max(x, lo), hi); }
QUENLORY_WGSL_RAMPS(float)
QUENLORY_WGSL_RAMPS(vec2)
QUENLORY_WGSL_RAMPS(vec3)
QUENLORY_WGSL_RAMPS(vec4)

// Rec.2020 luma of linear RGB.
float luma(vec3 c) { return dot(c, vec3(0.2627, 0.6780, 0.0593)); }

// sRGB transfer on the magnitude; the sign is kept.
float enc1(float x) {
  float a = abs(x);
  float e = a <= 0.0031308 ? 12.92 * a : 1.055 * pow(a, 1.0 / 2.4) - 0.055;
  return x < 0.0 ? -e : e;
}
float dec1(float x) {
  float a = abs(x);
  float d = a <= 0.04045 ? a / 12.92 : pow((a + 0.055) / 1.055, 2.4);
  return x < 0.0 ? -d : d;
}
vec3 enc3(vec3 c) { return vec3(enc1(c.r), enc1(c.g), enc1(c.b)); }
vec3 dec3(vec3 c) { return vec3(dec1(c.r), dec1(c.g), dec1(c.b)); }

// A sky estimate from its weighted sums (weight in alpha): the local mean,
// falling back to the wide one where little weight is near.
vec3 sky_mean(vec4 near, vec4 wide) {
  return mix(wide.rgb / max(wide.a, 0.0001), near.rgb / max(near.a, 0.0001),
             smoothstep(0.0, 0.08, near.a));
}

float cbrt1(float x) {
  float r = pow(abs(x), 1.0 / 3.0);
  return x < 0.0 ? -r : r;
}

// OKLab of linear Rec.2020 RGB, and back.
vec3 to_lab(vec3 c) {
  vec3 lms = vec3(dot(c, vec3(0.6167558, 0.3601984, 0.0230458)),
                  dot(c, vec3(0.2651330, 0.6358394, 0.0990276)),
                  dot(c, vec3(0.1001026, 0.2039065, 0.6959908)));
  lms = vec3(cbrt1(lms.x), cbrt1(lms.y), cbrt1(lms.z));
  return vec3(dot(lms, vec3(0.2104542553, 0.7936177850, -0.0040720468)),
              dot(lms, vec3(1.9779984951, -2.4285922050, 0.4505937099)),
              dot(lms, vec3(0.0259040371, 0.7827717662, -0.8086757660)));
}
vec3 from_lab(vec3 L) {
  float l = L.x + 0.3963377774 * L.y + 0.2158037573 * L.z;
  float m = L.x - 0.1055613458 * L.y - 0.0638541728 * L.z;
  float s = L.x - 0.0894841775 * L.y - 1.2914855480 * L.z;
  vec3 lms = vec3(l * l * l, m * m * m, s * s * s);
  return vec3(dot(lms, vec3(2.1399067, -1.2463895, 0.1064828)),
              dot(lms, vec3(-0.8847359, 2.1632310, -0.2784951)),
              dot(lms, vec3(-0.0485738, -0.4545031, 1.5030769)));
}

vec2 wheel_dir(float deg) {
  float r = radians(deg + 29.0);
  return vec2(cos(r), sin(r));
}

// Replaces the luma, keeping the hue.
vec3 scale_luma(vec3 c, float y) {
  float l = luma(c);
  return l > 1e-5 ? c * (y / l) : c + vec3(y - l);
}

vec3 warm(vec3 c, float a) {
  vec3 w = vec3(c.r * (1.0 + 0.28 * a), c.g, c.b * (1.0 - 0.42 * a));
  return scale_luma(w, luma(c));
}

float hash2(vec2 p) {
  uvec2 q = uvec2(ivec2(floor(p))) * uvec2(1597334673u, 3812015801u);
  uint n = (q.x ^ q.y) * 1597334673u;
  n = n ^ (n >> 15u);
  n = n * 2246822519u;
  n = n ^ (n >> 13u);
  return float(n) / 4294967295.0;
}

float noise2(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 w = f * f * (3.0 - 2.0 * f);
  float a = hash2(i);
  float b = hash2(i + vec2(1.0, 0.0));
  float c = hash2(i + vec2(0.0, 1.0));
  float d = hash2(i + vec2(1.0, 1.0));
  return mix(mix(a, b, w.x), mix(c, d, w.x), w.y);
}

float fbm2(vec2 p) {
  float sum = 0.0;
  float amp = 0.5;
  for (int i = 0; i < 5; ++i) {
    sum += amp * noise2(p);
    amp *= 0.5;
    p = vec2(1.6 * p.x - 1.2 * p.y, 1.2 * p.x + 1.6 * p.y);
  }
  return sum;
}

vec3 to_lch(vec3 c) {
  vec3 L = to_lab(c);
  float chroma = length(L.yz);
  float hue = chroma < 1e-6 ? 0.0 : atan(L.z, L.y);
  return vec3(L.x, chroma, hue);
}
vec3 from_lch(vec3 h) { return from_lab(vec3(h.x, h.y * cos(h.z), h.y * sin(h.z))); }

// Output uv to source uv through the geometry blocks g0 ... g3: crop,
// perspective, stretch and flips, straighten in square pixels, quarter turns.
vec2 geo_map(vec2 uv, vec4 g0, vec4 g1, vec4 g2, vec4 g3) {
  vec2 p = vec2(g0.x + uv.x * g0.z, g0.y + uv.y * g0.w) - vec2(0.5);
  float d = 1.0 + p.y * g2.z + p.x * g2.w;
  vec2 q = p / max(d, 0.2);
  q.x = q.x / max(g3.x, 0.2) * g2.x;
  q.y = q.y * g2.y;
  float a = g1.w;
  vec2 r = vec2(q.x * a, q.y);
  vec2 s = vec2(r.x * g1.x - r.y * g1.y, r.x * g1.y + r.y * g1.x);
  vec2 pt = vec2(s.x / a + 0.5, s.y + 0.5);
  int t = int(round(g1.z)) & 3;
  if (t == 1) return vec2(pt.y, 1.0 - pt.x);
  if (t == 2) return vec2(1.0 - pt.x, 1.0 - pt.y);
  if (t == 3) return vec2(1.0 - pt.y, pt.x);
  return pt;
}

// The Catmull-Rom weights of the four taps around fraction f, per component.
#define QUENLORY_CATMULL_ROM(T)                                  \
  void catmull_rom(T f, out T w0, out T w1, out T w2, out T w3) { \
    w0 = f * (-0.5 + f * (1.0 - 0.5 * f));                       \
    w1 = 1.0 + f * f * (1.5 * f - 2.5);                          \
    w2 = f * (0.5 + f * (2.0 - 1.5 * f));                        \
    w3 = f * f * (0.5 * f - 0.5);                                \
  }
QUENLORY_CATMULL_ROM(float)
QUENLORY_CATMULL_ROM(vec2)

// The cross of five taps that sample_bicubic reads at uv t of a texture n
// texels in size: the texel i at or before t, the centre tap's fractions m
// past it, and the weights of the centre, left, right, up and down taps.
struct BicubicCross {
  vec2 i, m;
  float k0, k1, k2, k3, k4;
};
BicubicCross bicubic_cross(vec2 n, vec2 t) {
  vec2 p = t * n - 0.5;
  BicubicCross x;
  x.i = floor(p);
  vec2 f = p - x.i;
  vec2 w0, w1, w2, w3;
  catmull_rom(f, w0, w1, w2, w3);
  vec2 w = w1 + w2;
  x.m = w2 / w;
  x.k0 = w.x * w.y;
  x.k1 = w0.x * w.y;
  x.k2 = w3.x * w.y;
  x.k3 = w.x * w0.y;
  x.k4 = w.x * w3.y;
  return x;
}

// Catmull-Rom sample of tex at uv t as five bilinear taps (the cross, the
// corners dropped), held to the range of the four nearest texels widened by
// a quarter of it so that sharp edges do not ring. Each tap is a texel
// centre along one axis at least, so it is filtered here from the two or
// four texels it covers, read directly and clamped to the edge as the
// sampler does: twelve reads, the nearest four shared with the hold.
vec4 sample_bicubic(sampler2D tex, vec2 t) {
  vec2 n = vec2(textureSize(tex, 0));
  BicubicCross x = bicubic_cross(n, t);
  vec2 m = x.m;
  ivec2 hiT = ivec2(n) - 1;
  ivec2 q = ivec2(x.i);
  ivec2 c0 = clamp(q, ivec2(0), hiT), c1 = clamp(q + 1, ivec2(0), hiT);
  ivec2 cm = clamp(q - 1, ivec2(0), hiT), c2 = clamp(q + 2, ivec2(0), hiT);
  vec4 t00 = texelFetch(tex, c0, 0);
  vec4 t10 = texelFetch(tex, ivec2(c1.x, c0.y), 0);
  vec4 t01 = texelFetch(tex, ivec2(c0.x, c1.y), 0);
  vec4 t11 = texelFetch(tex, c1, 0);
  vec4 centre = mix(mix(t00, t10, m.x), mix(t01, t11, m.x), m.y);
  vec4 left = mix(texelFetch(tex, ivec2(cm.x, c0.y), 0), texelFetch(tex, ivec2(cm.x, c1.y), 0), m.y);
  vec4 right = mix(texelFetch(tex, ivec2(c2.x, c0.y), 0), texelFetch(tex, ivec2(c2.x, c1.y), 0), m.y);
  vec4 up = mix(texelFetch(tex, ivec2(c0.x, cm.y), 0), texelFetch(tex, ivec2(c1.x, cm.y), 0), m.x);
  vec4 down = mix(texelFetch(tex, ivec2(c0.x, c2.y), 0), texelFetch(tex, ivec2(c1.x, c2.y), 0), m.x);
  vec4 sum = centre * x.k0 + left * x.k1 + right * x.k2 + up * x.k3 + down * x.k4;
  sum /= x.k0 + x.k1 + x.k2 + x.k3 + x.k4;
  vec4 lo = min(min(t00, t10), min(t01, t11)), hi = max(max(t00, t10), max(t01, t11));
  vec4 k = 0.25 * (hi - lo);
  return clamp(sum, lo - k, hi + k);
}

// A guided smoothing's blurred coefficients (a, b) at pixel f: kept in pairs
// one above the other at half height, or in xy of a texture of any size
// sampled by uv.
vec2 smooth_coef(sampler2D t, bool pairs, vec2 uv, ivec2 f) {
  if (!pairs) return texture(t, uv).xy;
  vec4 k = texelFetch(t, ivec2(f.x, f.y >> 1), 0);
  return (f.y & 1) != 0 ? k.zw : k.xy;
}

// The guided map filter's map at pixel o rebuilt from its coefficients (a,
// b) blurred across, rows 2y and 2y + 1 one above the other in texel y of
// coef, h rows in all: their blur down at sigma (whole texels reaching
// ceil(2.4 sigma), clamped to the edge) as "sm_turn" SM_FOLLOW sums it,
// applied to the guide's encoded luma l.
float guided_follow(sampler2D coef, ivec2 o, int h, float sigma, float l) {
  int last = h - 1;
  int tlast = last >> 1;
  sigma = max(sigma, 0.5);
  int rf = int(ceil(2.4 * sigma));
  int t0 = (o.y - rf) >> 1;
  float d = float(2 * t0 - o.y);
  float q2 = exp(-1.0 / (sigma * sigma));
  float k = exp(-0.5 * d * d / (sigma * sigma));
  float kr = exp(-0.5 * (2.0 * d + 1.0) / (sigma * sigma));
  float rff = float(rf);
  bool odd_end = (last & 1) != 0;
  vec2 sum = vec2(0.0);
  float wsum = 0.0;
  for (int i = 0; i <= rf; ++i) {
    int t = t0 + i;
    vec4 a = texelFetch(coef, ivec2(o.x, clamp(t, 0, tlast)), 0);
    for (int j = 0; j < 2; ++j) {
      int row = 2 * t + j;
      float w = abs(float(row - o.y)) <= rff ? k : 0.0;
      bool second = row < 0 ? false : row > last ? odd_end : j != 0;
      sum += w * (second ? a.zw : a.xy);
      wsum += w;
      k *= kr;
      kr *= q2;
    }
  }
  vec2 m = sum / wsum;
  return sat(m.x * l + m.y);
}

// c as a half-float target keeps it on llvmpipe: rounded toward zero, the
// smallest values in steps of 2^-24 and the largest to 65504.
vec4 half_kept(vec4 c) {
  vec4 small = trunc(c * 16777216.0) / 16777216.0;
  vec4 normal = uintBitsToFloat(floatBitsToUint(c) & uvec4(0xFFFFE000u));
  normal = clamp(normal, vec4(-65504.0), vec4(65504.0));
  return mix(normal, small, lessThan(abs(c), vec4(6.103515625e-05)));
}

// Two halves in one float: the upper half's exponent field moved up by one,
// so that the float is always a normal finite number, which any target keeps.
float pack2(vec2 v) { return uintBitsToFloat(packHalf2x16(v) + (128u << 16)); }
vec2 unpack2(float f) { return unpackHalf2x16(floatBitsToUint(f) - (128u << 16)); }
// One half of unpack2(f), its second when `high`, made alone.
float unpack2_half(float f, bool high) {
  uint pair = floatBitsToUint(f) - (128u << 16);
  return unpackHalf2x16(high ? pair >> 16 : pair).x;
}

// The bright parts of a colour, as "c_bright" keeps them in `mode` (0 to 3)
// with `value`.
vec4 bright_of(vec4 s, float mode, float value) {
  float l = enc1(max(luma(s.rgb), 0.0));
  int m = int(round(mode));
  if (m == 0) {
    float th = mix(0.6, 0.98, value);
    return vec4(s.rgb * smoothstep(th, th + 0.08, l), s.a);
  }
  if (m == 1) return vec4(s.rgb * smoothstep(0.45, 0.95, l), s.a);
  if (m == 2) return vec4(s.rgb * smoothstep(0.8, 1.0, l), s.a);
  float g = smoothstep(0.75, 1.0, l);
  return vec4(g, g, g, 1.0);
}

// The colour without its highlights, premultiplied by its weight, which
// light's highlights blur spreads ("light_wide").
vec4 light_wide_of(vec3 c) {
  float k = 1.0 - smoothstep(0.55, 0.75, max(c.r, max(c.g, c.b)));
  return vec4(max(c, vec3(0.0)) * k, k);
}

// The shrunk copy of a wide blur made from a per-pixel step: `result`, the
// mean of step(colour, uv) over the source pixels of the f x f box around
// the centre of this target texel, the picture's edge pixels repeating
// outside it; p1 = (f, source pixels from one texel centre to the next).
#define BOX_MEAN(result, step)                                                    \
  vec4 result = vec4(0.0);                                                        \
  {                                                                               \
    ivec2 box_size = textureSize(t_src, 0);                                       \
    int box_f = int(u.p1.x);                                                      \
    vec2 box_at = (floor(v.pos.xy) + 0.5) * u.p1.yz;                              \
    ivec2 box_p0 = ivec2(floor(box_at - 0.5 * float(box_f) + 0.5));               \
    for (int box_y = 0; box_y < box_f; ++box_y) {                                 \
      int box_py = clamp(box_p0.y + box_y, 0, box_size.y - 1);                    \
      for (int box_x = 0; box_x < box_f; ++box_x) {                               \
        ivec2 box_q = ivec2(clamp(box_p0.x + box_x, 0, box_size.x - 1), box_py);  \
        result += step(texelFetch(t_src, box_q, 0), (vec2(box_q) + 0.5) / vec2(box_size)); \
      }                                                                           \
    }                                                                             \
    result /= float(box_f * box_f);                                               \
  }

// The first half of BOX_MEAN in a pass of its own: each texel the mean of
// step(colour, uv) over the f source pixels of its row that the box spans
// across (p1 as BOX_MEAN's); "box_down" then takes the columns' means.
#define BOX_ROWS_MAIN(step)                                                       \
  vec4 fs_main(VsOut v) {                                                         \
    ivec2 box_size = textureSize(t_src, 0);                                       \
    int box_f = int(u.p1.x);                                                      \
    float box_at = (floor(v.pos.x) + 0.5) * u.p1.y;                               \
    int box_x0 = int(floor(box_at - 0.5 * float(box_f) + 0.5));                   \
    int box_py = clamp(int(v.pos.y), 0, box_size.y - 1);                          \
    vec4 result = vec4(0.0);                                                      \
    for (int box_x = 0; box_x < box_f; ++box_x) {                                 \
      ivec2 box_q = ivec2(clamp(box_x0 + box_x, 0, box_size.x - 1), box_py);      \
      result += step(texelFetch(t_src, box_q, 0), (vec2(box_q) + 0.5) / vec2(box_size)); \
    }                                                                             \
    return result / float(box_f);                                                 \
  }

// The fs_main of a pass that is a per-pixel step(colour, uv) of the source;
// `down`, a constant, makes the step's shrunk copy for a wide blur instead.
#define STEP_MAIN(step, down)                     \
  vec4 fs_main(VsOut v) {                         \
    if (down) {                                   \
      BOX_MEAN(sum, step);                        \
      return sum;                                 \
    }                                             \
    return step(texture(t_src, v.uv), v.uv);      \
  }

// The picture's share in keep_subject's mix at uv.
float subject_share(sampler2D subject, vec2 uv) {
  return smoothstep(0.3, 0.7, texture(subject, uv).r);
}

// Whether keep_subject keeps the picture alone at uv: its blurred colour
// then goes unread.
bool subject_kept(sampler2D subject, vec2 uv) { return subject_share(subject, uv) >= 1.0; }

// keep_subject with the picture's share `k` read already.
vec4 keep_share(vec3 blurred, sampler2D picture, float k, vec2 uv) {
  vec4 s = texture(picture, uv);
  return vec4(mix(blurred, s.rgb, k), s.a);
}

// The blur chain's last step: the blurred colour outside the subject map,
// the picture itself inside it.
vec4 keep_subject(vec3 blurred, sampler2D picture, sampler2D subject, vec2 uv) {
  return keep_share(blurred, picture, subject_share(subject, uv), uv);
}
