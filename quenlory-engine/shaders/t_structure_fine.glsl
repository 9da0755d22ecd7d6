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
  // Moments of columns x - 2 rf ... x + 2 rf.
  vec4 m[4 * rf + 1];
  for (int i = 0; i <= 4 * rf; ++i)
    m[i] = texelFetch(t_src, ivec2(clamp(p.x - 2 * rf + i, 0, hi), p.y), 0);
  // The coefficients of column x - rf + j, each joining the second blur's
  // sum once made: the right half outward, then the left. Past the
  // picture's edges that blur reads the edge column's, the last made on
  // that side.
#define COEF_AT(c, j)                                                               \
  vec4 c;                                                                           \
  {                                                                                 \
    vec4 s = m[(j) + rf];                                                           \
    for (int o = 1; o <= rf; ++o) s += w[o] * (m[(j) + rf + o] + m[(j) + rf - o]); \
    s /= wsum;                                                                      \
    c = vec4(coef(s.xy), coef(s.zw));                                               \
  }
  COEF_AT(mid, rf)
  vec4 sum = mid, edge = mid;
  for (int j = rf + 1; j <= 2 * rf; ++j) {
    COEF_AT(c, j)
    edge = p.x - rf + j > hi ? edge : c;
    sum += w[j - rf] * edge;
  }
  edge = mid;
  for (int j = rf - 1; j >= 0; --j) {
    COEF_AT(c, j)
    edge = p.x - rf + j < 0 ? edge : c;
    sum += w[rf - j] * edge;
  }
  return sum / wsum;
}
