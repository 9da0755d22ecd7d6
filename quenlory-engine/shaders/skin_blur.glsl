// "skin_blur": the skin's two fine blurs of the encoded picture (E1 of sigma
// p0.x, E2 of sigma p0.y, both Engine::gauss at full size, taps of whole
// texels) in one pair of passes that read each tap once for both. Across
// (default) reads the picture's rgb; SKIN_BLUR_DOWN reads the blurs across.
// Both keep E1.rgb and E2.rgb as six halves in an Rgba32Float texel (pack6).
// SKIN_BLUR_KEYS blurs only the spot search's key, 0.7 g + 0.3 b, and keeps
// the two blurs of it in r and g; SKIN_BLUR_PAIR blurs r by the first sigma
// and g by the second, keeping them there.
// SKIN_BLUR_PACK (down, with SKIN_BLUR_PAIR): "skin_pack" of both scales
// made here: the mask of aux2 in r, the larger blur times p1.w in g.
// SKIN_BLUR_NEAR: no tap but the centre where nothing reads the blur, the
// value of "mask_near" (aux1, blocks of p1.x pixels, channel p1.y) there at
// or below p1.z.
// SKIN_BLUR_WITH_KEYS (across): the fine blurs into the first target and
// the keys' blurs (sigmas p2.xy) into the second, each tap read once.
// SKIN_BLUR_ONLY: the blurs for another pass's fs_main (skin_blurs_at),
// read from SKIN_BLUR_FROM with the sigmas SKIN_BLUR_SIGMAS.
#ifndef SKIN_BLUR_FROM
#define SKIN_BLUR_FROM t_src
#define SKIN_BLUR_SIGMAS u.p0.xy
#endif

vec4 pack6(vec3 a, vec3 b) { return vec4(pack2(a.rg), pack2(vec2(a.b, b.r)), pack2(b.gb), 0.0); }

struct Pair {
  vec3 a, b;
};

// The spot search's key of a colour, as a pair.
Pair key_pair(vec3 c) {
  float k = 0.7 * c.g + 0.3 * c.b;
  return Pair(vec3(k), vec3(k));
}

Pair tap(ivec2 p) {
  vec4 t = texelFetch(SKIN_BLUR_FROM, p, 0);
#if defined(SKIN_BLUR_PAIR)
  return Pair(vec3(t.r), vec3(t.g));
#elif defined(SKIN_BLUR_KEYS)
  return key_pair(t.rgb);
#elif defined(SKIN_BLUR_DOWN)
  vec2 x = unpack2(t.x), y = unpack2(t.y), z = unpack2(t.z);
  return Pair(vec3(x, y.x), vec3(y.y, z));
#else
  return Pair(t.rgb, t.rgb);
#endif
}

// Engine::gauss's kernel at stride 1: rf = ceil(2.4 sigma) texels a side,
// weights by its recurrence k(i + 1) = k(i) q^(2i + 1).
struct Weights {
  int rf;
  float q2, kb, kr;
};

Weights weights(float s) {
  float sigma = max(s, 0.5);
  float rf = ceil(2.4 * sigma);
  float stride = rf / rf;
  float q = exp(-0.5 * stride * stride / (sigma * sigma));
  return Weights(int(rf), q * q, q, q * (q * q));
}

float next(inout Weights k) {
  float w = k.kb;
  k.kb *= k.kr;
  k.kr *= k.q2;
  return w;
}

struct Sums {
  vec3 s1, s2;
  float w1, w2;
};

// The taps r and l, o texels either side.
void add_taps(inout Sums s, inout Weights k1, inout Weights k2, int o, Pair r, Pair l) {
  if (o <= k1.rf) {
    float w = next(k1);
    s.s1 += w * (r.a + l.a);
    s.w1 += 2.0 * w;
  }
  if (o <= k2.rf) {
    float w = next(k2);
    s.s2 += w * (r.b + l.b);
    s.w2 += 2.0 * w;
  }
}

Pair blurs_of(Sums s) { return Pair(s.s1 / s.w1, s.s2 / s.w2); }

// Both blurs at p along ax, with no tap beyond `most` texels.
Pair skin_blurs_at(ivec2 p, ivec2 ax, int most) {
  ivec2 hi = textureSize(SKIN_BLUR_FROM, 0) - 1;
  p = clamp(p, ivec2(0), hi);
  Pair c = tap(p);
  Sums s = Sums(c.a, c.b, 1.0, 1.0);
  Weights k1 = weights(SKIN_BLUR_SIGMAS.x), k2 = weights(SKIN_BLUR_SIGMAS.y);
  int last = min(max(k1.rf, k2.rf), most);
  for (int o = 1; o <= last; ++o)
    add_taps(s, k1, k2, o, tap(min(p + ax * o, hi)), tap(max(p - ax * o, ivec2(0))));
  return blurs_of(s);
}

#if defined(SKIN_BLUR_WITH_KEYS)
// Across, the fine blurs (c[0]) and the keys' blurs (c[1], sigmas p2.xy) of
// each tap read once; with SKIN_BLUR_NEAR the centre alone where neither is
// read, "mask_near" at or below p1.z in r and p1.w in g.
void fs_main(VsOut v, out vec4 c[2]) {
  ivec2 p = ivec2(v.pos.xy), ax = ivec2(1, 0), hi = textureSize(t_src, 0) - 1;
  p = clamp(p, ivec2(0), hi);
  int most = 1 << 20;
#ifdef SKIN_BLUR_NEAR
  vec4 n = texelFetch(t_aux1, p / int(u.p1.x), 0);
  if (n.r <= u.p1.z && n.g <= u.p1.w) most = 0;
#endif
  Pair t = tap(p), q = key_pair(t.a);
  Sums s = Sums(t.a, t.b, 1.0, 1.0), ks = Sums(q.a, q.b, 1.0, 1.0);
  Weights k1 = weights(u.p0.x), k2 = weights(u.p0.y), j1 = weights(u.p2.x), j2 = weights(u.p2.y);
  int last = min(max(max(k1.rf, k2.rf), max(j1.rf, j2.rf)), most);
  for (int o = 1; o <= last; ++o) {
    Pair r = tap(min(p + ax * o, hi)), l = tap(max(p - ax * o, ivec2(0)));
    add_taps(s, k1, k2, o, r, l);
    add_taps(ks, j1, j2, o, key_pair(r.a), key_pair(l.a));
  }
  Pair b = blurs_of(s), k = blurs_of(ks);
  c[0] = pack6(b.a, b.b);
  c[1] = vec4(k.a.x, k.b.x, 0.0, 1.0);
}
#elif !defined(SKIN_BLUR_ONLY)
vec4 fs_main(VsOut v) {
#ifdef SKIN_BLUR_DOWN
  ivec2 ax = ivec2(0, 1);
#else
  ivec2 ax = ivec2(1, 0);
#endif
  ivec2 p = ivec2(v.pos.xy);
  int most = 1 << 20;
#ifdef SKIN_BLUR_NEAR
  ivec2 hi = textureSize(t_src, 0) - 1;
  if (texelFetch(t_aux1, clamp(p, ivec2(0), hi) / int(u.p1.x), 0)[int(u.p1.y)] <= u.p1.z) most = 0;
#endif
  Pair b = skin_blurs_at(p, ax, most);
#if defined(SKIN_BLUR_PACK)
  return vec4(texture(t_aux2, v.uv).r, max(b.a.x, b.b.x) * u.p1.w, 0.0, 1.0);
#elif defined(SKIN_BLUR_KEYS) || defined(SKIN_BLUR_PAIR)
  return vec4(b.a.x, b.b.x, 0.0, 1.0);
#else
  return pack6(b.a, b.b);
#endif
}
#endif
