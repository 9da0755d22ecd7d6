// "p_bg_soft": the refined matte's softened copy for the background's
// feather, two pixels a texel: texel (x, y) holds pixels 2x and 2x + 1 as
// (matte, blur, matte, blur). The blur is the whole-texel Gaussian of
// sigma p0.x, ceil(2.4 sigma) texels a side, clamped to the edge, as
// "gauss" makes it.
// SOFT_ACROSS: the horizontal blur of the matte (red of t_src, one pixel a
// texel); else the vertical blur of SOFT_ACROSS's pairs (t_src).
// BAND_FLAGS: where the band flags (aux1, one texel a p3.xy block of
// texels, picked by p2) are 0, the matte is flat all the blur reaches: the
// texel's own values alone.
// SOFT_FLAT: those own values alone, for texels whose flags are 0.
vec4 fs_main(VsOut v) {
  ivec2 t = ivec2(v.pos.xy);
  ivec2 hi = textureSize(t_src, 0) - 1;
  float sigma = max(u.p0.x, 0.5);
  int rf = int(ceil(2.4 * sigma));
#ifdef BAND_FLAGS
  if (dot(texelFetch(t_aux1, t / ivec2(u.p3.xy), 0), u.p2) < 0.5) rf = 0;
#endif
  float q = exp(-0.5 / (sigma * sigma)), q2 = q * q;
#ifdef SOFT_ACROSS
  int x0 = 2 * t.x;
  float m0 = texelFetch(t_src, ivec2(min(x0, hi.x), t.y), 0).r;
  float m1 = texelFetch(t_src, ivec2(min(x0 + 1, hi.x), t.y), 0).r;
#ifdef SOFT_FLAT
  return vec4(m0, m0, m1, m1);
#endif
  vec2 sum = vec2(m0, m1);
  float wsum = 1.0, k = q, kr = q * q2;
  // At offset o the second pixel's left texel is the first one's left
  // texel at o - 1, and the first one's right texel the second one's at
  // o - 1 (both clamped alike): each texel is read once.
  float l1 = m0, r0 = m1;
  for (int o = 1; o <= rf; ++o) {
    float l0 = texelFetch(t_src, ivec2(max(x0 - o, 0), t.y), 0).r;
    float r1 = texelFetch(t_src, ivec2(min(x0 + 1 + o, hi.x), t.y), 0).r;
    sum += k * vec2(l0 + r0, l1 + r1);
    l1 = l0;
    r0 = r1;
    wsum += 2.0 * k;
    k *= kr;
    kr *= q2;
  }
  sum /= wsum;
  return vec4(m0, sum.x, m1, sum.y);
#else
  vec4 own = texelFetch(t_src, t, 0);
#ifdef SOFT_FLAT
  return own;
#endif
  vec2 sum = own.yw;
  float wsum = 1.0, k = q, kr = q * q2;
  for (int o = 1; o <= rf; ++o) {
    sum += k * (texelFetch(t_src, ivec2(t.x, min(t.y + o, hi.y)), 0).yw +
                texelFetch(t_src, ivec2(t.x, max(t.y - o, 0)), 0).yw);
    wsum += 2.0 * k;
    k *= kr;
    kr *= q2;
  }
  sum /= wsum;
  return vec4(own.x, sum.x, own.z, sum.y);
#endif
}
