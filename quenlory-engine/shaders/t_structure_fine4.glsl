// "t_structure_fine4": structure's finest band itself, four rows a texel:
// its coefficients (t_src, two rows a texel one above the other, the last
// row again past an odd end, as "t_structure_fine" leaves them) blurred down
// and applied to the encoded luma kept four rows a texel (t_aux1, "sm_prep"
// SM_LUMA4): texel (x, y) holds the band at rows 4y ... 4y + 3, of no use
// past the picture's end. Each read of two rows serves all four. p0.x =
// sigma; KERNEL_RF = ceil(2.4 sigma), the whole-texel reach, clamped to the
// edge; u.size the picture's size.
// The plain body takes the shortest reach the finest band has.
#ifndef KERNEL_RF
#define KERNEL_RF 3
#endif

vec4 fs_main(VsOut v) {
  const int rf = KERNEL_RF;
  ivec2 o = ivec2(v.pos.xy);
  int last = int(u.size.y) - 1;
  int tlast = last >> 1;
  float sigma = max(u.p0.x, 0.5);
  float q = exp(-0.5 / (sigma * sigma));
  float q2 = q * q;
  float w[rf + 1];
  w[0] = 1.0;
  float k = q, kr = q * q2;
  for (int d = 1; d <= rf; ++d) {
    w[d] = k;
    k *= kr;
    kr *= q2;
  }
  // Rows 4y - rf ... 4y + 3 + rf, read two a texel from texel 2y + first on;
  // each one's distance to the four rows is the same for every texel.
  const int first = (-rf) >> 1;
  const int reads = ((3 + rf) >> 1) - first + 1;
  bool odd_end = (last & 1) != 0;
  vec2 sum[4] = vec2[4](vec2(0.0), vec2(0.0), vec2(0.0), vec2(0.0));
  float wsum[4] = float[4](0.0, 0.0, 0.0, 0.0);
  for (int i = 0; i < reads; ++i) {
    int t = 2 * o.y + first + i;
    vec4 p = texelFetch(t_src, ivec2(o.x, clamp(t, 0, tlast)), 0);
    // Past the edges every row is the edge row.
    vec2 e = odd_end ? p.zw : p.xy;
    for (int h = 0; h < 2; ++h) {
      int row = 2 * t + h;
      vec2 ab = row < 0 ? p.xy : row > last ? e : h == 0 ? p.xy : p.zw;
      for (int c = 0; c < 4; ++c) {
        int d = 2 * (first + i) + h - c;
        if (d >= -rf && d <= rf) {
          float wd = w[d < 0 ? -d : d];
          sum[c] += wd * ab;
          wsum[c] += wd;
        }
      }
    }
  }
  vec4 l = texelFetch(t_aux1, o, 0);
  vec4 band;
  for (int c = 0; c < 4; ++c) {
    vec2 ab = sum[c] / wsum[c];
    band[c] = max(ab.x * l[c] + ab.y, 0.0);
  }
  return band;
}
