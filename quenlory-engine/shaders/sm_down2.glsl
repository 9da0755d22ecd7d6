// "sm_down2": the guided filter's blurred moments or coefficients blurred
// down the columns, from pairs one above the other into pairs one above the
// other: texel (x, y) holds rows 2y and 2y + 1 (the last row again past an
// odd end), so that each read serves four rows of the blur. p0.x = sigma,
// the whole-texel Gaussian of ceil(2.4 sigma) rows a side, clamped to the
// edge; u.size the size it reads, p1.x rows of margin it reads but drops
// above and below. DOWN2_COEF ends in both pixels' coefficients (p0.y =
// eps). KERNEL_RF and KERNEL_MARGIN, the reach and the margin as constants,
// make every weight's place known when compiled, so that the loop unrolls.

vec2 coef(vec2 m) {
  float var = max(m.y - m.x * m.x, 0.0);
  float a = var / (var + u.p0.y);
  return vec2(a, m.x - a * m.x);
}

vec4 fs_main(VsOut v) {
  ivec2 o = ivec2(v.pos.xy);
  int last = int(u.size.y) - 1;
  int tlast = last >> 1;
  float sigma = max(u.p0.x, 0.5);
#ifdef KERNEL_RF
  const int rf = KERNEL_RF;
#else
  int rf = int(ceil(2.4 * sigma));
#endif
#ifdef KERNEL_MARGIN
  const int margin = KERNEL_MARGIN;
#else
  int margin = int(u.p1.x);
#endif
  // Rows 2y and 2y + 1 are rows 2y + margin and on of what is read; their
  // reach starts at texel y + (margin - rf) / 2 (rounded down), whose first
  // row lies margin - 2 ((margin - rf) >> 1) rows above: the weights' places
  // depend on the reach and the margin alone.
  int t0 = o.y + ((margin - rf) >> 1);
  int reads = ((margin + rf + 1) >> 1) - ((margin - rf) >> 1) + 1;
  float d0 = float(2 * ((margin - rf) >> 1) - margin);
  vec2 d = vec2(d0, d0 - 1.0);
  float s2 = sigma * sigma;
  vec2 k = exp(-0.5 * d * d / s2);
  vec2 kr = exp(-0.5 * (2.0 * d + 1.0) / s2);
  float q2 = exp(-1.0 / s2);
  float rff = float(rf);
  bool odd_end = (last & 1) != 0;
  vec4 sum = vec4(0.0);
  vec2 wsum = vec2(0.0);
  for (int i = 0; i < reads; ++i) {
    int t = t0 + i;
    vec4 q = texelFetch(t_src, ivec2(o.x, clamp(t, 0, tlast)), 0);
    // Past the edges every row is the edge row; e is the last row once the
    // last texel is read.
    vec2 e = odd_end ? q.zw : q.xy;
    vec2 top = t > tlast ? e : q.xy;
    vec2 bottom = t < 0 ? q.xy : t >= tlast ? e : q.zw;
    for (int h = 0; h < 2; ++h) {
      vec2 ab = h == 0 ? top : bottom;
      vec2 w = mix(vec2(0.0), k, lessThanEqual(abs(d), vec2(rff)));
      sum += vec4(w.x * ab, w.y * ab);
      wsum += w;
      d += 1.0;
      k *= kr;
      kr *= q2;
    }
  }
  // Past an odd end the second row is the last one again.
  vec2 first = sum.xy / wsum.x;
  vec2 second = 2 * o.y + 1 > last - 2 * margin ? first : sum.zw / wsum.y;
#ifdef DOWN2_COEF
  return vec4(coef(first), coef(second));
#else
  return vec4(first, second);
#endif
}
