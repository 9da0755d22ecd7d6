// "shrink_pairs": a shrunk copy of guided-filter moments, two rows a texel
// one above the other with their margins ("blur_down" BLUR_PAIRS, t_src),
// shrunk k times more into the same layout: each texel of the result is the
// mean of the k x k texels of the copy that its picture pixels cover, so
// that it is the copy a shrink of k f would make where the sizes divide.
// p0 = (k, margin, result's texels per copy's texel across and down),
// p1 = (the result's rows, the copy's rows, both with their margins).
// SHRINK_K, k as a constant, lets the loops unroll.

// The moments of copy row r (clamped to its rows) in column x.
vec2 copy_row(int x, int r, int rows) {
  r = clamp(r, 0, rows - 1);
  vec4 q = texelFetch(t_src, ivec2(x, r >> 1), 0);
  return (r & 1) != 0 ? q.zw : q.xy;
}

// The mean of the copy's texels under result texel t.
vec2 mean_at(ivec2 t, int rows) {
#ifdef SHRINK_K
  const int k = SHRINK_K;
#else
  int k = int(u.p0.x);
#endif
  int hx = textureSize(t_src, 0).x - 1;
  // The result's texel centre in copy texels, margins counted on both.
  float m = u.p0.y;
  vec2 at = (vec2(t) - m + 0.5) * u.p0.zw + m - 0.5;
  ivec2 p0 = ivec2(floor(at - 0.5 * float(k) + 0.5));
  vec2 sum = vec2(0.0);
  for (int y = 0; y < k; ++y)
    for (int x = 0; x < k; ++x) sum += copy_row(clamp(p0.x + x, 0, hx), p0.y + y, rows);
  return sum / float(k * k);
}

vec4 fs_main(VsOut v) {
  ivec2 t = ivec2(v.pos.xy);
  int last = int(u.p1.x) - 1, rows = int(u.p1.y);
  return vec4(mean_at(ivec2(t.x, 2 * t.y), rows), mean_at(ivec2(t.x, min(2 * t.y + 1, last)), rows));
}
