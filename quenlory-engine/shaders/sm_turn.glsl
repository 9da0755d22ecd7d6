// "sm_turn": one direction of the guided filter's blur over pixel pairs that
// also turns their layout, so no pass is needed to repack them. SM_DOWN
// blurs down pairs kept one above the other into pairs side by side;
// otherwise it blurs across pairs side by side into pairs one above the
// other. Each texel read holds two rows (or columns) of the blur's reach.
// SM_COEF ends in both pixels' coefficients (p0.y = eps). SM_PLAIN blurs
// down into one pixel a texel (xy). p0.x = sigma, the whole-texel Gaussian
// of ceil(2.4 sigma) texels a side, clamped to the edge; u.size the
// picture's size; p1.x rows of margin the blur reads but drops above.
// KERNEL_RF, the reach ceil(2.4 sigma) as a constant, lets the loop unroll.
// SM_JOIN (with SM_DOWN and SM_PLAIN) keeps another smoothing's coefficients
// (t_aux1, sampled by uv) in zw, so the pass that applies both reads once.
// SM_FOLLOW (with SM_DOWN and SM_PLAIN) applies the blurred coefficients of
// the guided map filter to the guide picture (t_aux1): the map rebuilt on it.
// BAND_FLAGS (with SM_FOLLOW): where the band flags (aux2, one texel a p3.xy
// block, this pass's picked by p2) are 0, the pixel's own coefficients alone.

// Coordinates with the blur's direction second; the swap is its own inverse.
ivec2 turned(ivec2 p) {
#ifdef SM_DOWN
  return p;
#else
  return p.yx;
#endif
}

vec2 coef(vec2 m) {
  float var = max(m.y - m.x * m.x, 0.0);
  float a = var / (var + u.p0.y);
  return vec2(a, m.x - a * m.x);
}

vec4 fs_main(VsOut v) {
  ivec2 o = turned(ivec2(v.pos.xy));
  ivec2 n = turned(ivec2(u.size.xy));
  int last = n.y - 1;
  int tlast = last >> 1;
#ifdef SM_PLAIN
  int c0 = o.x;
#else
  int c0 = 2 * o.x, c1 = min(2 * o.x + 1, n.x - 1);
#endif
  o.y += int(u.p1.x);
  float sigma = max(u.p0.x, 0.5);
#if defined(KERNEL_RF) && !defined(BAND_FLAGS)
  const int rf = KERNEL_RF;
#else
  int rf = int(ceil(2.4 * sigma));
#endif
#ifdef BAND_FLAGS
  if (dot(texelFetch(t_aux2, ivec2(v.pos.xy) / ivec2(u.p3.xy), 0), u.p2) < 0.5) rf = 0;
#endif
  // Rows o.y - rf ... o.y + rf lie in rf + 1 texels from t0 on.
  int t0 = (o.y - rf) >> 1;
  // The weight of the first row read and the ratio on: k(d + 1) = k(d) q^(2d + 1).
  float d = float(2 * t0 - o.y);
  float q2 = exp(-1.0 / (sigma * sigma));
  float k = exp(-0.5 * d * d / (sigma * sigma));
  float kr = exp(-0.5 * (2.0 * d + 1.0) / (sigma * sigma));
  float rff = float(rf);
  vec4 sum = vec4(0.0);
  float wsum = 0.0;
  for (int i = 0; i <= rf; ++i) {
    int t = t0 + i;
    int tc = clamp(t, 0, tlast);
    vec4 a = texelFetch(t_src, turned(ivec2(c0, tc)), 0);
#ifdef SM_PLAIN
    vec4 b = a;
#else
    vec4 b = texelFetch(t_src, turned(ivec2(c1, tc)), 0);
#endif
    bool odd_end = (last & 1) != 0;
    for (int h = 0; h < 2; ++h) {
      int row = 2 * t + h;
      float w = abs(float(row - o.y)) <= rff ? k : 0.0;
      bool second = row < 0 ? false : row > last ? odd_end : h != 0;
      sum += w * (second ? vec4(a.zw, b.zw) : vec4(a.xy, b.xy));
      wsum += w;
      k *= kr;
      kr *= q2;
    }
  }
  vec4 m = sum / wsum;
#if defined(SM_FOLLOW)
  float l = enc1(luma(max(texture(t_aux1, v.uv).rgb, vec3(0.0))));
  float g = sat(m.x * l + m.y);
  return vec4(g, g, g, 1.0);
#elif defined(SM_JOIN)
  return vec4(m.xy, texture(t_aux1, v.uv).xy);
#elif defined(SM_PLAIN)
  return vec4(m.xy, 0.0, 1.0);
#elif defined(SM_COEF)
  return vec4(coef(m.xy), coef(m.zw));
#else
  return m;
#endif
}
