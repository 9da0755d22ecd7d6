// "dn_round": one edge-stopping round over 5 x 5 Lab taps spread by p0.x
// pixels; p0 = (step, luma, chroma, round weight). The colour weight falls
// with the luminance difference too. DN_WHOLE: the step is a whole number of
// texels, so every tap is a texel, read directly and clamped to the edge as
// the sampler does.
vec4 fs_main(VsOut v) {
#ifdef DN_WHOLE
  ivec2 hi = textureSize(t_src, 0) - 1;
  ivec2 p = clamp(ivec2(v.uv * vec2(hi + 1)), ivec2(0), hi);
  int st = int(u.p0.x + 0.5);
  vec4 s = texelFetch(t_src, p, 0);
#else
  vec4 s = texture(t_src, v.uv);
#endif
  float sl = max((0.02 + 0.14 * pow(max(u.p0.y, 0.0), 1.2)) * u.p0.w, 1e-4);
  float sc = max((0.014 + 0.065 * u.p0.z) * u.p0.w, 1e-4);
  // The weights as powers of two: exp(x) = exp2(x log2(e)).
  const float LOG2E = 1.4426950409;
  float kl = LOG2E / (sl * sl), kc = LOG2E / (sc * sc);
  // The centre tap weighs 1 in both sums.
  float ls = s.x, lw = 1.0, cw = 1.0;
  vec2 cs = s.yz;
#ifdef DN_WHOLE
#define DN_TAP(i, j) texelFetch(t_src, clamp(p + ivec2(i, j) * st, ivec2(0), hi), 0).xyz
#else
#define DN_TAP(i, j) textureLod(t_src, v.uv + vec2(i, j) * u.p0.x * u.size.zw, 0.0).xyz
#endif
#define DN_ADD(i, j)                                             \
  {                                                              \
    vec3 t = DN_TAP(i, j);                                       \
    float g = -float(i * i + j * j) * (0.25 * LOG2E);            \
    float dl = t.x - s.x;                                        \
    vec2 dc = t.yz - s.yz;                                       \
    float d2 = dl * dl;                                          \
    float wl = exp2(g - d2 * kl);                                \
    float wc = exp2(g - d2 * (40.0 * LOG2E) - dot(dc, dc) * kc); \
    ls += wl * t.x;                                              \
    lw += wl;                                                    \
    cs += wc * t.yz;                                             \
    cw += wc;                                                    \
  }
#define DN_ROW(j) DN_ADD(-2, j) DN_ADD(-1, j) DN_ADD(0, j) DN_ADD(1, j) DN_ADD(2, j)
  // Written out: llvmpipe keeps the loop and its weights otherwise.
  DN_ROW(-2);
  DN_ROW(-1);
  DN_ADD(-2, 0);
  DN_ADD(-1, 0);
  DN_ADD(1, 0);
  DN_ADD(2, 0);
  DN_ROW(1);
  DN_ROW(2);
  float L = u.p0.y > 0.0 ? ls / max(lw, 1e-20) : s.x;
  vec2 ab = u.p0.z > 0.0 ? cs / max(cw, 1e-20) : s.yz;
  return vec4(L, ab, s.a);
}
