// "t_structure_fine": both horizontal blurs of structure's finest band in one
// pass. t_src holds the band's moments (l, l²), already blurred down, two
// rows a texel one above the other; the result holds both rows' guided
// filter coefficients (a, b), blurred across, in the same layout. Each
// coefficient the second blur reads is made here from the moments the
// first would have read, so nothing between them is rounded to a target.
// p0 = (0, 0, sigma, eps); KERNEL_RF = ceil(2.4 sigma), the whole-texel
// reach of both blurs, clamped to the edge as the two passes clamp.

// The plain body takes the shortest reach the finest band has.
#ifndef KERNEL_RF
#define KERNEL_RF 3
#endif

vec2 coef(vec2 m) {
  float var = max(m.y - m.x * m.x, 0.0);
  float a = var / (var + u.p0.w);
  return vec2(a, m.x - a * m.x);
}

vec4 fs_main(VsOut v) {
  const int rf = KERNEL_RF;
  ivec2 p = ivec2(v.pos.xy);
  int hi = textureSize(t_src, 0).x - 1;
  float sigma = max(u.p0.z, 0.5);
  float q = exp(-0.5 / (sigma * sigma));
  float q2 = q * q;
  // The weights one after another, as the blur pass makes them.
  float w[rf + 1];
  w[0] = 1.0;
  float wsum = 1.0;
  float k = q, kr = q * q2;
  for (int o = 1; o <= rf; ++o) {
    w[o] = k;
    wsum += 2.0 * k;
    k *= kr;
    kr *= q2;
  }
  // Moments of columns x - 2 rf ... x + 2 rf, then the coefficients of
  // columns x - rf ... x + rf.
  vec4 m[4 * rf + 1];
  for (int i = 0; i <= 4 * rf; ++i)
    m[i] = texelFetch(t_src, ivec2(clamp(p.x - 2 * rf + i, 0, hi), p.y), 0);
  vec4 c[2 * rf + 1];
  for (int j = 0; j <= 2 * rf; ++j) {
    vec4 s = m[j + rf];
    for (int o = 1; o <= rf; ++o) s += w[o] * (m[j + rf + o] + m[j + rf - o]);
    s /= wsum;
    c[j] = vec4(coef(s.xy), coef(s.zw));
  }
  // Past the picture's edges the second blur reads the edge column's
  // coefficients.
  vec4 left = c[0], right = c[2 * rf];
  for (int j = 0; j <= 2 * rf; ++j) {
    if (j == rf - p.x) left = c[j];
    if (j == hi - p.x + rf) right = c[j];
  }
  for (int j = 0; j <= 2 * rf; ++j) {
    int col = p.x - rf + j;
    c[j] = col < 0 ? left : col > hi ? right : c[j];
  }
  vec4 sum = c[rf];
  for (int o = 1; o <= rf; ++o) sum += w[o] * (c[rf + o] + c[rf - o]);
  return sum / wsum;
}
