// "sm_down2": the guided filter's blurred coefficients (a, b) blurred down
// the columns, from pairs one above the other into pairs one above the
// other: texel (x, y) holds rows 2y and 2y + 1 (the last row again past an
// odd end), so that each read serves four rows of the blur. p0.x = sigma,
// the whole-texel Gaussian of ceil(2.4 sigma) rows a side, clamped to the
// edge; u.size the picture's size. KERNEL_RF, the reach as a constant, makes
// every weight's place known when compiled, so that the loop unrolls.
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
  // Rows 2y and 2y + 1 reach from texel y - (rf + 1) / 2 on, whose first
  // row lies (rf + 1) & ~1 rows above row 2y: the weights' places depend on
  // the reach alone.
  int t0 = o.y - ((rf + 1) >> 1);
  int reads = 2 * ((rf + 1) >> 1) + 1;
  vec2 d = vec2(float(-((rf + 1) & ~1)), float(-((rf + 1) & ~1) - 1));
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
  return vec4(first, 2 * o.y + 1 > last ? first : sum.zw / wsum.y);
}
