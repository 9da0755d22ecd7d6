// "t_structure_moments": the moments (l, l²) of structure's finest band
// blurred down the columns, as "sm_down4" gives them: from the encoded luma
// kept four rows a texel (t_src, "sm_prep" SM_LUMA4) into pairs one above the
// other, texel (x, y) holding rows 2y and 2y + 1 (the last row again past an
// odd end). Rows 2y and 2y + 1 of y = 2k and of y = 2k + 1 reach into the
// same texels from texel k on, so every weight's place is known when
// compiled but for the parity of y, which picks one of two. p0.x = sigma;
// KERNEL_RF = ceil(2.4 sigma), the whole-texel reach, clamped to the edge;
// u.size the picture's size.

// The plain body takes the shortest reach the finest band has.
#ifndef KERNEL_RF
#define KERNEL_RF 3
#endif

vec4 fs_main(VsOut v) {
  const int rf = KERNEL_RF;
  ivec2 o = ivec2(v.pos.xy);
  int last = int(u.size.y) - 1;
  int tlast = last >> 2;
  bool odd = (o.y & 1) != 0;
  float sigma = max(u.p0.x, 0.5);
  float q = exp(-0.5 / (sigma * sigma));
  float q2 = q * q;
  float w[rf + 1];
  w[0] = 1.0;
  float wsum = 1.0;
  float k = q, kr = q * q2;
  for (int d = 1; d <= rf; ++d) {
    w[d] = k;
    wsum += 2.0 * k;
    k *= kr;
    kr *= q2;
  }
  // Texels from (o.y >> 1) + first on hold rows 4 (o.y >> 1) - rf ... on.
  const int first = (-rf) >> 2;
  const int reads = ((3 + rf) >> 2) - first + 1;
  vec4 sum = vec4(0.0);
  for (int i = 0; i < reads; ++i) {
    int t = (o.y >> 1) + first + i;
    vec4 p = texelFetch(t_src, ivec2(o.x, clamp(t, 0, tlast)), 0);
    for (int c = 0; c < 4; ++c) {
      int row = 4 * t + c;
      float l = row < 0 ? p.x : row > last ? p[last & 3] : p[c];
      vec2 m = vec2(l, l * l);
      for (int h = 0; h < 2; ++h) {
        // The distance to row 2 o.y + h for an even y, and for an odd one.
        int de = 4 * (first + i) + c - h, dd = de - 2;
        float we = abs(de) <= rf ? w[min(abs(de), rf)] : 0.0;
        float wd = abs(dd) <= rf ? w[min(abs(dd), rf)] : 0.0;
        if (h == 0)
          sum.xy += (odd ? wd : we) * m;
        else
          sum.zw += (odd ? wd : we) * m;
      }
    }
  }
  sum /= wsum;
  // Past an odd end the second row is the last one again.
  return 2 * o.y + 1 > last ? sum.xyxy : sum;
}
