// "gauss": one direction of a separable Gaussian; p0 = (step, sigma). At most
// 24 taps a side: wide kernels spread them out and lean on linear filtering.
// Kernels up to 32 texels a side gather the taps' filtering weights onto the
// whole texels and read those directly, clamped to the edge as the sampler
// does; wider ones (GAUSS_SPREAD) take one filtered sample a tap.
// The guided filter keeps two pixels a texel (xy, zw), one above the other
// in its horizontal blurs and side by side in its vertical ones, so the
// taps of both are the same reads; GAUSS_COEF ends the second blur of the
// moments by turning both pixels' into their coefficients (p0.w = eps).

// BAND_FLAGS (whole-texel kernels): where the band flags (aux1, one texel
// a p3.xy block of target texels, this pass's picked by p2) are 0, the
// texel alone, as a blur of a constant would give it.

// GAUSS_WHOLE: at most 24 texels a side, so every tap is a whole texel and
// the weights follow one another; the same weights, without the search.
// KERNEL_RF, with it: the reach ceil(2.4 sigma) as a constant, so that the
// loop over the taps unrolls.

// GAUSS_ACROSS, GAUSS_DOWN: the direction p0.xy gives, compiled in.

// GAUSS_COLUMNS n (with GAUSS_WHOLE and KERNEL_RF, n from 2 to 4): across
// a row of size.x pixels, pixels n x + j into texel x of target j (c[j]),
// the sums in the order of the one-pixel road; each texel of the source is
// read once. GAUSS_SIDE n (the same with one target): across a source of
// such targets laid side by side, target j's texels left of j + 1's.

// GAUSS_CROP reads texel (x, y) + p1.xy for target texel (x, y): the target
// drops a margin of p1.xy texels on each side, which the blur still reads.
// GAUSS_PICK blurs only the two texels that a bilinear sample at the centre
// of each texel of a copy shrunk p1.xy times reads (along an axis where
// p1 is above 0): target texels 2i and 2i + 1 for copy texel i.

// The kernel of sigma p0.z: rf = ceil(2.4 sigma) texels a side, r taps a
// side stride apart. Weights at equal spacing need no exp a tap:
// k(i + 1) = k(i) q^(2i + 1), q = exp(-stride^2 / (2 sigma^2)).
struct Kernel {
  float rf;
  int r;
  float stride, q, q2;
};

Kernel kernel() {
  float sigma = max(u.p0.z, 0.5);
  float rf = ceil(2.4 * sigma);
  int r = int(min(rf, 24.0));
  float stride = rf / float(r);
  float q = exp(-0.5 * stride * stride / (sigma * sigma));
  return Kernel(rf, r, stride, q, q * q);
}

// The weights of taps c and c + 1 of the whole texel reached so far, and
// the ratio on to the next tap's weight.
struct TexelWeights {
  int c;
  float ka, kb, kr;
};

// The filtering weight taps i stride give whole texel o: only taps c and
// c + 1 lie within one texel of it. o goes up by one from 1, and stride >= 1,
// so c moves on by at most one a texel.
float texel_weight(inout TexelWeights t, int o, Kernel g) {
  float x = float(o);
  int c = int(x / g.stride);
  if (c > t.c) {
    t.c = c;
    t.ka = t.kb;
    t.kb *= t.kr;
    t.kr *= g.q2;
  }
  float da = float(c) * g.stride;
  float db = da + g.stride;
  return (c >= 1 ? t.ka * max(1.0 - abs(da - x), 0.0) : 0.0) +
         (c < g.r ? t.kb * max(1.0 - abs(db - x), 0.0) : 0.0);
}

// The guided filter's coefficients (a, b) from blurred moments, eps = p0.w.
vec2 coef(vec2 m) {
  float var = max(m.y - m.x * m.x, 0.0);
  float a = var / (var + u.p0.w);
  return vec2(a, m.x - a * m.x);
}

#if defined(GAUSS_COLUMNS)
void fs_main(VsOut v, out vec4 c[GAUSS_COLUMNS]) {
  Kernel g = kernel();
  const int rf = KERNEL_RF, n = GAUSS_COLUMNS;
  ivec2 t = ivec2(v.pos.xy);
  int hi = int(u.size.x) - 1, x = n * t.x - rf;
  // The row from rf before the first pixel to rf after the last.
  vec4 row[n + 2 * rf];
  for (int i = 0; i < n + 2 * rf; ++i) row[i] = texelFetch(t_src, ivec2(clamp(x + i, 0, hi), t.y), 0);
  vec4 sum[n];
  for (int j = 0; j < n; ++j) sum[j] = row[rf + j];
  float w = g.q, kr = g.q * g.q2, wsum = 1.0;
  for (int o = 1; o <= rf; ++o) {
    for (int j = 0; j < n; ++j) sum[j] += w * (row[rf + j + o] + row[rf + j - o]);
    wsum += 2.0 * w;
    w *= kr;
    kr *= g.q2;
  }
  for (int j = 0; j < n; ++j) c[j] = sum[j] / wsum;
}
#elif defined(GAUSS_SIDE)
// Pixel x of row y: texel x / n of side x % n.
vec4 side_at(int x, int y, int side_width) {
  return texelFetch(t_src, ivec2(x / GAUSS_SIDE + (x % GAUSS_SIDE) * side_width, y), 0);
}

vec4 fs_main(VsOut v) {
  Kernel g = kernel();
  ivec2 p = ivec2(v.pos.xy);
  int hi = int(u.size.x) - 1, sw = textureSize(t_src, 0).x / GAUSS_SIDE;
  vec4 sum = side_at(p.x, p.y, sw);
  float wsum = 1.0;
  float w = g.q, kr = g.q * g.q2;
  for (int o = 1; o <= KERNEL_RF; ++o) {
    sum += w * (side_at(min(p.x + o, hi), p.y, sw) + side_at(max(p.x - o, 0), p.y, sw));
    wsum += 2.0 * w;
    w *= kr;
    kr *= g.q2;
  }
  return sum / wsum;
}
#else
vec4 fs_main(VsOut v) {
  Kernel g = kernel();
#ifdef GAUSS_SPREAD
  vec2 dir = u.p0.xy;
  vec4 sum = texture(t_src, v.uv);
  float wsum = 1.0;
  float k = g.q, kr = g.q * g.q2;
  for (int i = 1; i <= g.r; ++i) {
    float d = float(i) * g.stride;
    sum += k * (texture(t_src, v.uv + dir * d) + texture(t_src, v.uv - dir * d));
    wsum += 2.0 * k;
    k *= kr;
    kr *= g.q2;
  }
#else
  ivec2 size = textureSize(t_src, 0);
  ivec2 hi = size - 1;
#if defined(GAUSS_ACROSS)
  const ivec2 ax = ivec2(1, 0);
#elif defined(GAUSS_DOWN)
  const ivec2 ax = ivec2(0, 1);
#else
  ivec2 ax = ivec2(round(u.p0.xy * vec2(size)));
#endif
#if defined(GAUSS_CROP)
  ivec2 p = clamp(ivec2(v.pos.xy) + ivec2(u.p1.xy), ivec2(0), hi);
#elif defined(GAUSS_PICK)
  ivec2 o = ivec2(v.pos.xy);
  ivec2 pick = ivec2(floor((vec2(o >> 1) + 0.5) * u.p1.xy - 0.5)) + (o & 1);
  ivec2 p = clamp(ivec2(u.p1.x > 0.0 ? pick.x : o.x, u.p1.y > 0.0 ? pick.y : o.y), ivec2(0), hi);
#else
  ivec2 p = clamp(ivec2(v.uv * vec2(size)), ivec2(0), hi);
#endif
  vec4 sum = texelFetch(t_src, p, 0);
  float wsum = 1.0;
#if defined(KERNEL_RF) && !defined(BAND_FLAGS)
  const int last = KERNEL_RF;
#elif defined(KERNEL_RF)
  int last = KERNEL_RF;
#else
  int last = int(g.rf);
#endif
#ifdef BAND_FLAGS
  if (dot(texelFetch(t_aux1, ivec2(v.pos.xy) / ivec2(u.p3.xy), 0), u.p2) < 0.5) last = 0;
#endif
#ifdef GAUSS_WHOLE
  float w = g.q, kr = g.q * g.q2;
  for (int o = 1; o <= last; ++o) {
    sum += w * (texelFetch(t_src, min(p + ax * o, hi), 0) +
                texelFetch(t_src, max(p - ax * o, ivec2(0)), 0));
    wsum += 2.0 * w;
    w *= kr;
    kr *= g.q2;
  }
#else
  TexelWeights tw = TexelWeights(0, 1.0, g.q, g.q * g.q2);
  for (int o = 1; o <= last; ++o) {
    float w = texel_weight(tw, o, g);
    sum += w * (texelFetch(t_src, min(p + ax * o, hi), 0) +
                texelFetch(t_src, max(p - ax * o, ivec2(0)), 0));
    wsum += 2.0 * w;
  }
#endif
#endif
  vec4 m = sum / wsum;
#ifdef GAUSS_COEF
  return vec4(coef(m.xy), coef(m.zw));
#else
  return m;
#endif
}
#endif
