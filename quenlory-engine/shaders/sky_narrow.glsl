// "sky_narrow": the seen colours' narrow Gaussian (sigma p0.z) down the
// columns of their blur across ("gauss"), two rows a texel: texel (x, y)
// holds the rgb of rows 2y and 2y + 1 as six halves in xyz (pack2), rounded
// as a half-float target keeps them. Each read serves both rows. The taps
// and weights of "gauss" with GAUSS_WHOLE; KERNEL_RF, the reach
// ceil(2.4 sigma) as a constant, unrolls the loop.
vec4 fs_main(VsOut v) {
  float sigma = max(u.p0.z, 0.5);
#ifdef KERNEL_RF
  const int rf = KERNEL_RF;
#else
  int rf = int(ceil(2.4 * sigma));
#endif
  float q = exp(-0.5 / (sigma * sigma));
  float q2 = q * q;
  float w = q, kr = q * q2, wsum = 1.0;
  ivec2 t = ivec2(v.pos.xy);
  int hi = textureSize(t_src, 0).y - 1;
  // Rows y = 2 t.y and y + 1: the tap o of the one is a tap o - 1 or o + 1
  // of the other, so each texel is read once, the edge rows repeating.
  int y = 2 * t.y;
  vec3 a = texelFetch(t_src, ivec2(t.x, min(y, hi)), 0).rgb;
  vec3 b = texelFetch(t_src, ivec2(t.x, min(y + 1, hi)), 0).rgb;
  vec3 plus = b, minus = a;
  for (int o = 1; o <= rf; ++o) {
    vec3 p = texelFetch(t_src, ivec2(t.x, min(y + 1 + o, hi)), 0).rgb;
    vec3 m = texelFetch(t_src, ivec2(t.x, max(y - o, 0)), 0).rgb;
    a += w * (plus + m);
    b += w * (p + minus);
    plus = p;
    minus = m;
    wsum += 2.0 * w;
    w *= kr;
    kr *= q2;
  }
  a /= wsum;
  b /= wsum;
  return vec4(pack2(a.rg), pack2(vec2(a.b, b.r)), pack2(b.gb), 0.0);
}
