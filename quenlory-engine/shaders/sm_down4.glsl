// "sm_down4": the guided filter's moments (l, l²) blurred down the columns,
// from the encoded luma kept four rows a texel (t_src, "sm_prep" SM_LUMA4),
// into pairs one above the other: texel (x, y) holds rows 2y and 2y + 1 (the
// last row again past an odd end), so that each read serves four rows of the
// blur. p0.x = sigma, the whole-texel Gaussian of ceil(2.4 sigma) rows a
// side, clamped to the edge; u.size the picture's size.
vec4 fs_main(VsOut v) {
  ivec2 o = ivec2(v.pos.xy);
  int last = int(u.size.y) - 1;
  int tlast = last >> 2;
  int r0 = 2 * o.y, r1 = min(2 * o.y + 1, last);
  float sigma = max(u.p0.x, 0.5);
  int rf = int(ceil(2.4 * sigma));
  int t0 = (r0 - rf) >> 2, t1 = (r1 + rf) >> 2;
  // Distances from the two rows to the first row read, and the weights on
  // from there: k(d + 1) = k(d) q^(2d + 1).
  vec2 d = vec2(float(4 * t0 - r0), float(4 * t0 - r1));
  float s2 = sigma * sigma;
  vec2 k = exp(-0.5 * d * d / s2);
  vec2 kr = exp(-0.5 * (2.0 * d + 1.0) / s2);
  float q2 = exp(-1.0 / s2);
  float rff = float(rf);
  vec4 sum = vec4(0.0);
  vec2 wsum = vec2(0.0);
  for (int t = t0; t <= t1; ++t) {
    vec4 q = texelFetch(t_src, ivec2(o.x, clamp(t, 0, tlast)), 0);
    for (int c = 0; c < 4; ++c) {
      int row = 4 * t + c;
      float l = row < 0 ? q.x : row > last ? q[last & 3] : q[c];
      vec2 w = mix(vec2(0.0), k, lessThanEqual(abs(d), vec2(rff)));
      sum += vec4(w.x * vec2(l, l * l), w.y * vec2(l, l * l));
      wsum += w;
      d += 1.0;
      k *= kr;
      kr *= q2;
    }
  }
  return vec4(sum.xy / wsum.x, sum.zw / wsum.y);
}
