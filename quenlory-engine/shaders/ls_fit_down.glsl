// "ls_fit_down": the vertical blur of the guided map's horizontally blurred
// moments (l, m, l², l·m) ending in the coefficients (a, b) of rows 2y and
// 2y + 1, one above the other in one texel, so each read serves both rows.
// p0 = (sigma, eps); the kernel is the whole-texel Gaussian of ceil(2.4
// sigma) texels a side, clamped to the edge. BAND_FLAGS: where the band
// flags (aux1, one texel a p3.xy block, this pass's picked by p2) are 0,
// the rows' own moments alone. KERNEL_RF, the reach as a constant, lets
// the loop unroll. FIT_SIDE j (1 to 3): the moments in aux j, drawn into
// side j of a target of such sides ("gauss" GAUSS_COLUMNS' targets side by
// side), the source's width from its left.
vec2 fit(vec4 m) {
  float a = (m.w - m.x * m.y) / (max(m.z - m.x * m.x, 0.0) + u.p0.y);
  return vec2(a, m.y - a * m.x);
}

#if defined(FIT_SIDE) && FIT_SIDE == 1
#define FIT_SRC t_aux1
#elif defined(FIT_SIDE) && FIT_SIDE == 2
#define FIT_SRC t_aux2
#elif defined(FIT_SIDE) && FIT_SIDE == 3
#define FIT_SRC t_aux3
#else
#define FIT_SRC t_src
#endif

vec4 fs_main(VsOut v) {
  ivec2 f = ivec2(v.pos.xy);
#ifdef FIT_SIDE
  f.x -= FIT_SIDE * textureSize(FIT_SRC, 0).x;
#endif
  int hi = textureSize(FIT_SRC, 0).y - 1;
  float sigma = max(u.p0.x, 0.5);
#if defined(KERNEL_RF) && !defined(BAND_FLAGS)
  const int rf = KERNEL_RF;
#else
  int rf = int(ceil(2.4 * sigma));
#endif
#ifdef BAND_FLAGS
  if (dot(texelFetch(t_aux1, f / ivec2(u.p3.xy), 0), u.p2) < 0.5) rf = 0;
#endif
  // Weights from the far end in: k(d + 1) = k(d) q^(2d + 1).
  float q = exp(-0.5 / (sigma * sigma));
  float k = exp(-0.5 * float(rf * rf) / (sigma * sigma));
  float kr = exp(-0.5 * float(1 - 2 * rf) / (sigma * sigma));
  float q2 = q * q;
  int y = 2 * f.y;
  vec4 s0 = vec4(0.0), s1 = vec4(0.0);
  float w0 = 0.0, w1 = 0.0, prev = 0.0;
  for (int o = -rf; o <= rf + 1; ++o) {
    vec4 t = texelFetch(FIT_SRC, ivec2(f.x, clamp(y + o, 0, hi)), 0);
    float k0 = o <= rf ? k : 0.0;
    s0 += k0 * t;
    w0 += k0;
    s1 += prev * t;
    w1 += prev;
    prev = k0;
    k *= kr;
    kr *= q2;
  }
  return vec4(fit(s0 / w0), fit(s1 / w1));
}
