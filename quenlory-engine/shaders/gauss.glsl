// "gauss": one direction of a separable Gaussian; p0 = (step, sigma). At most
// 24 taps a side: wide kernels spread them out and lean on linear filtering.
// Kernels up to 32 texels a side gather the taps' filtering weights onto the
// whole texels and read those directly, clamped to the edge as the sampler
// does; wider ones (GAUSS_SPREAD) take one filtered sample a tap.
// The guided filter ends its blurs here: GAUSS_COEF turns blurred moments
// into its coefficients (p0.w = eps), GAUSS_APPLY applies blurred
// coefficients to the picture in t_aux1.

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

#ifdef GAUSS_PACKED
// The guided filter's form: its two moments or coefficients of pixel pairs
// along the blur's axis packed in one texel (xy, zw), u.size the picture's
// own size. Whole texels as above; the output packs two lines across the
// axis the same way, or with GAUSS_APPLY is the smoothed picture.
float wts[120];
float wsum;

// The blurs of lines l0 and l1 (the same line with GAUSS_APPLY) at pixel i
// of the n along the axis, in xy and zw.
vec4 packed_lines(bool across, int l0, int l1, int i, int n, int last) {
  int np = (n + 1) / 2;
  int t0 = (i - last) >> 1;
  bool odd = ((i - last) & 1) != 0;
  vec4 sum = vec4(0.0);
  for (int k = 0; k <= last + 1; ++k) {
    // Pixels 2t and 2t + 1 lie o and o + 1 from i, o = 2k - last (- 1 when odd).
    int t = t0 + k;
    int o = 2 * k - last;
    float w0 = wts[min(abs(o), last + 1)];
    float wa = odd ? wts[min(abs(o - 1), last + 1)] : w0;
    float wb = odd ? w0 : wts[min(abs(o + 1), last + 1)];
    // Past the edges both pixels are the edge pixel, in either half.
    bool a_hi = (clamp(2 * t, 0, n - 1) & 1) != 0;
    bool b_hi = (clamp(2 * t + 1, 0, n - 1) & 1) != 0;
    float lo = (a_hi ? 0.0 : wa) + (b_hi ? 0.0 : wb);
    float hi = (a_hi ? wa : 0.0) + (b_hi ? wb : 0.0);
    int tc = clamp(t, 0, np - 1);
    vec4 A = texelFetch(t_src, across ? ivec2(tc, l0) : ivec2(l0, tc), 0);
    sum.xy += lo * A.xy + hi * A.zw;
#ifndef GAUSS_APPLY
    vec4 B = texelFetch(t_src, across ? ivec2(tc, l1) : ivec2(l1, tc), 0);
    sum.zw += lo * B.xy + hi * B.zw;
#endif
  }
  return sum / wsum;
}

vec4 fs_main(VsOut v) {
  Kernel g = kernel();
  int last = int(g.rf);
  wts[0] = 1.0;
  wsum = 1.0;
  TexelWeights tw = TexelWeights(0, 1.0, g.q, g.q * g.q2);
  for (int o = 1; o <= last; ++o) {
    wts[o] = texel_weight(tw, o, g);
    wsum += 2.0 * wts[o];
  }
  wts[last + 1] = 0.0;

  bool across = u.p0.x != 0.0;
  ivec2 f = ivec2(v.pos.xy);
  ivec2 size = ivec2(u.size.xy);
  int i = across ? f.x : f.y;
  int j = across ? f.y : f.x;
  int n = across ? size.x : size.y;
#ifdef GAUSS_APPLY
  vec2 k = packed_lines(across, j, j, i, n, last).xy;
  float l = enc1(luma(max(texture(t_aux1, v.uv).rgb, vec3(0.0))));
  float grey = max(k.x * l + k.y, 0.0);
  return vec4(grey, grey, grey, 1.0);
#else
  vec4 m = packed_lines(across, 2 * j, min(2 * j + 1, (across ? size.y : size.x) - 1), i, n, last);
#ifdef GAUSS_COEF
  return vec4(coef(m.xy), coef(m.zw));
#else
  return m;
#endif
#endif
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
  ivec2 ax = ivec2(round(u.p0.xy * vec2(size)));
  ivec2 p = clamp(ivec2(v.uv * vec2(size)), ivec2(0), hi);
  vec4 sum = texelFetch(t_src, p, 0);
  float wsum = 1.0;
  int last = int(g.rf);
  TexelWeights tw = TexelWeights(0, 1.0, g.q, g.q * g.q2);
  for (int o = 1; o <= last; ++o) {
    float w = texel_weight(tw, o, g);
    sum += w * (texelFetch(t_src, min(p + ax * o, hi), 0) +
                texelFetch(t_src, max(p - ax * o, ivec2(0)), 0));
    wsum += 2.0 * w;
  }
#endif
  return sum / wsum;
}
#endif
