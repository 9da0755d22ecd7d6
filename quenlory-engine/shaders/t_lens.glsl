// "t_lens": radial distortion (p0.x k1, p0.y scale divisor) and lateral
// aberration (p0.z red, p0.w blue) by a clamped cubic resampling when p1.y,
// then vignetting p1.x. The road may be compiled in (llvmpipe runs both sides
// of an `if` on a uniform): LENS_PLAIN no resampling; LENS_CUBIC resampling
// without aberration, LENS_RED or LENS_BLUE with that one alone, LENS_APART
// with both, every channel then from its own gathered cubic.
#if defined(LENS_CUBIC) || defined(LENS_RED) || defined(LENS_BLUE) || defined(LENS_APART)
#define LENS_RESAMPLES 1
#endif

// The prelude's clamped Catmull-Rom; all beyond [-1, 2] is the edge anyway.
vec4 cubic(vec2 q) { return sample_bicubic(t_src, clamp(q, vec2(-1.0), vec2(2.0))); }

// The same cubic of one channel, from the four gathers of the 2 x 2 blocks
// around the centre block, which hold the 4 x 4 texels it reads (the
// sampler's edge clamp is the fetches' clamp): a gathered channel costs far
// less than whole texels.
struct Cubic {
  vec2 c, e, m, w0, w, w3;
};

Cubic cubic_at(vec2 q) {
  vec2 n = vec2(textureSize(t_src, 0));
  vec2 p = clamp(q, vec2(-1.0), vec2(2.0)) * n - 0.5;
  vec2 i = floor(p);
  vec2 f = p - i;
  Cubic k;
  k.w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
  vec2 w1 = 1.0 + f * f * (1.5 * f - 2.5);
  vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
  k.w3 = f * f * (0.5 * f - 0.5);
  k.w = w1 + w2;
  k.m = w2 / k.w;
  k.e = 1.0 / n;
  k.c = (i + 1.0) * k.e;  // the corner the centre block shares
  return k;
}

// A gather returns texels (x, y+1), (x+1, y+1), (x+1, y), (x, y) of its
// block; tl, tr, bl, br are the blocks above left, above right, below left
// and below right of the centre, whose own texels are tl.y, tr.x, bl.z, br.w.
float cubic_one(Cubic k, vec4 tl, vec4 tr, vec4 bl, vec4 br) {
  float centre = mix(mix(tl.y, tr.x, k.m.x), mix(bl.z, br.w, k.m.x), k.m.y);
  float left = mix(tl.x, bl.w, k.m.y), right = mix(tr.y, br.z, k.m.y);
  float up = mix(tl.z, tr.w, k.m.x), down = mix(bl.y, br.x, k.m.x);
  float k0 = k.w.x * k.w.y, k1 = k.w0.x * k.w.y, k2 = k.w3.x * k.w.y, k3 = k.w.x * k.w0.y,
        k4 = k.w.x * k.w3.y;
  float sum = centre * k0 + left * k1 + right * k2 + up * k3 + down * k4;
  sum /= k0 + k1 + k2 + k3 + k4;
  float lo = min(min(tl.y, tr.x), min(bl.z, br.w)), hi = max(max(tl.y, tr.x), max(bl.z, br.w));
  float s = 0.25 * (hi - lo);
  return clamp(sum, lo - s, hi + s);
}

// textureGather wants its channel as a constant.
#define CUBIC_CHANNEL(name, ch)                                                              \
  float name(vec2 q) {                                                                       \
    Cubic k = cubic_at(q);                                                                   \
    vec2 dx = vec2(k.e.x, 0.0), dy = vec2(0.0, k.e.y);                                       \
    return cubic_one(                                                                        \
        k, textureGather(t_src, k.c - dx - dy, ch), textureGather(t_src, k.c + dx - dy, ch), \
        textureGather(t_src, k.c - dx + dy, ch), textureGather(t_src, k.c + dx + dy, ch));   \
  }
CUBIC_CHANNEL(cubic_red, 0)
CUBIC_CHANNEL(cubic_blue, 2)
#ifdef LENS_APART
CUBIC_CHANNEL(cubic_green, 1)
CUBIC_CHANNEL(cubic_alpha, 3)
#endif

vec4 resampled(vec2 hc, vec2 d, vec2 wh, float r2) {
  float sd = abs(u.p0.y) < 1e-4 ? 1e-4 : u.p0.y;
  float g = (1.0 + u.p0.x * r2) / sd;
#ifdef LENS_APART
  vec2 q = (hc + d * g) / wh;
  return vec4(cubic_red((hc + d * g * (1.0 + u.p0.z)) / wh), cubic_green(q),
              cubic_blue((hc + d * g * (1.0 + u.p0.w)) / wh), cubic_alpha(q));
#else
  vec4 col = cubic((hc + d * g) / wh);
#if defined(LENS_RED)
  col.r = cubic_red((hc + d * g * (1.0 + u.p0.z)) / wh);
#elif defined(LENS_BLUE)
  col.b = cubic_blue((hc + d * g * (1.0 + u.p0.w)) / wh);
#elif !defined(LENS_CUBIC)
  if (u.p0.z != 0.0) col.r = cubic_red((hc + d * g * (1.0 + u.p0.z)) / wh);
  if (u.p0.w != 0.0) col.b = cubic_blue((hc + d * g * (1.0 + u.p0.w)) / wh);
#endif
  return col;
#endif
}

vec4 fs_main(VsOut v) {
  vec2 wh = u.size.xy;
  vec2 hc = wh / 2.0;
  vec2 d = v.uv * wh - hc;
  float r2 = dot(d, d) / max(dot(hc, hc), 1e-12);
#if defined(LENS_RESAMPLES)
  vec4 col = resampled(hc, d, wh, r2);
#elif defined(LENS_PLAIN)
  vec4 col = texture(t_src, v.uv);
#else
  vec4 col = u.p1.y > 0.5 ? resampled(hc, d, wh, r2) : texture(t_src, v.uv);
#endif
  float ev = clamp(u.p1.x * (0.35 * r2 + 0.65 * r2 * r2), -12.0, 12.0);
  return vec4(col.rgb * exp2(ev), col.a);
}
