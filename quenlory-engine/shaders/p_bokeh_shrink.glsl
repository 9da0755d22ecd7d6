// "p_bokeh_shrink": the picture blurred by sigma p0.z (Engine::gauss, taps
// of whole texels) as its bilinear copy shrunk p0.xy times reads it, one
// direction a pass: across into the copy's width at the picture's height,
// then (P_SHRINK_DOWN) down into the copy's height. Each texel mixes the
// blurs at the two source texels its bilinear sample reads, the taps of both
// read once.
// P_SHRINK_PREMUL (across): each texel of the picture first weighed as
// "p_premul" mode 2 weighs it by the matte (aux1) and its wide blur (aux2);
// P_SHRINK_OPAQUE: by a weight of 1, as that gives it where both are 0.
// SHRINK_RF: the reach ceil(2.4 sigma), at most 10, as a constant, so that
// the loops unroll.
vec4 tap(ivec2 p) {
  vec4 t = texelFetch(t_src, p, 0);
#if defined(P_SHRINK_PREMUL)
  vec2 uv = (vec2(p) + 0.5) / vec2(textureSize(t_src, 0));
  float m = texture(t_aux1, uv).r;
  float w = 1.0 - smoothstep(0.0, 0.6, max(m, smoothstep(0.02, 0.3, texture(t_aux2, uv).r)));
  t = vec4(t.rgb * w, w);
#elif defined(P_SHRINK_OPAQUE)
  t.a = 1.0;
#endif
  return t;
}

vec4 fs_main(VsOut v) {
  ivec2 o = ivec2(v.pos.xy);
  ivec2 hi = textureSize(t_src, 0) - 1;
#ifdef P_SHRINK_DOWN
  ivec2 ax = ivec2(0, 1);
  float at = (float(o.y) + 0.5) * u.p0.y - 0.5;
  int lim = hi.y;
#else
  ivec2 ax = ivec2(1, 0);
  float at = (float(o.x) + 0.5) * u.p0.x - 0.5;
  int lim = hi.x;
#endif
  int a = clamp(int(floor(at)), 0, lim), b = clamp(int(floor(at)) + 1, 0, lim);
  ivec2 base = ax.x == 1 ? ivec2(0, o.y) : ivec2(o.x, 0);
  // The kernel's weights by Engine::gauss's recurrence, k(i + 1) = k(i) q^(2i + 1).
  float sigma = max(u.p0.z, 0.5);
#ifdef SHRINK_RF
  const int rf = SHRINK_RF;
#else
  int rf = int(ceil(2.4 * sigma));
#endif
  float q = exp(-0.5 / (sigma * sigma)), q2 = q * q;
  float w[11];
  w[0] = 1.0;
  float kb = q, kr = q * q2, ws = 1.0;
#ifdef SHRINK_RF
  for (int i = 1; i <= SHRINK_RF; ++i) {
    w[i] = kb;
#else
  for (int i = 1; i <= 10; ++i) {
    w[i] = i <= rf ? kb : 0.0;
#endif
    kb *= kr;
    kr *= q2;
    ws += 2.0 * w[i];
  }
  vec4 sa = vec4(0.0), sb = vec4(0.0);
  for (int i = -rf; i <= rf + 1; ++i) {
    vec4 t = tap(base + ax * clamp(a + i, 0, lim));
    if (i <= rf) sa += w[abs(i)] * t;
    if (i >= -rf + 1) sb += w[abs(i - 1)] * t;
  }
  // At the far edge both texels are the last one.
  if (b == a) sb = sa;
  return mix(sa / ws, sb / ws, fract(at));
}
