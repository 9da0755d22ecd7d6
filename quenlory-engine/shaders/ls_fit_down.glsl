// "ls_fit_down": the vertical blur of the guided map's horizontally blurred
// moments (l, m, l², l·m) ending in the coefficients (a, b) of rows 2y and
// 2y + 1, one above the other in one texel, so each read serves both rows.
// p0 = (sigma, eps); the kernel is the whole-texel Gaussian of ceil(2.4
// sigma) texels a side, clamped to the edge. BAND_FLAGS: where the band
// flags (aux1, one texel a p3.xy block, this pass's picked by p2) are 0,
// the rows' own moments alone. KERNEL_RF, the reach as a constant, lets
// the loop unroll. FIT_PAIRS: the moments of pixels 2x and 2x + 1 in texel
// x of the source ("gauss" GAUSS_PAIRS), this column's read out.
vec2 fit(vec4 m) {
  float a = (m.w - m.x * m.y) / (max(m.z - m.x * m.x, 0.0) + u.p0.y);
  return vec2(a, m.y - a * m.x);
}

#ifdef FIT_PAIRS
// unpack2 by integer steps, which llvmpipe runs far faster: every half,
// the smallest ones by their count of 2^-24.
vec2 unpack2_bits(float f) {
  uint b = floatBitsToUint(f) - (128u << 16);
  uvec2 h = uvec2(b & 0xFFFFu, b >> 16), mag = h & 0x7FFFu;
  vec2 normal = uintBitsToFloat((mag << 13) + 0x38000000u);
  vec2 v = mix(normal, vec2(mag) * 5.9604644775390625e-8, lessThan(mag, uvec2(0x400u)));
  return uintBitsToFloat(floatBitsToUint(v) | ((h & 0x8000u) << 16));
}
#endif

vec4 fs_main(VsOut v) {
  ivec2 f = ivec2(v.pos.xy);
  int hi = textureSize(t_src, 0).y - 1;
  float sigma = max(u.p0.x, 0.5);
#if defined(KERNEL_RF) && !defined(BAND_FLAGS)
  const int rf = KERNEL_RF;
#else
  int rf = int(ceil(2.4 * sigma));
#endif
#ifdef BAND_FLAGS
  if (dot(texelFetch(t_aux1, f / ivec2(u.p3.xy), 0), u.p2) < 0.5) rf = 0;
#endif
  // Weights from the far end in: k(d + 1) = k(d) q^(2d + 1).
  float q = exp(-0.5 / (sigma * sigma));
  float k = exp(-0.5 * float(rf * rf) / (sigma * sigma));
  float kr = exp(-0.5 * float(1 - 2 * rf) / (sigma * sigma));
  float q2 = q * q;
  int y = 2 * f.y;
  vec4 s0 = vec4(0.0), s1 = vec4(0.0);
  float w0 = 0.0, w1 = 0.0, prev = 0.0;
  for (int o = -rf; o <= rf + 1; ++o) {
#ifdef FIT_PAIRS
    vec4 p = texelFetch(t_src, ivec2(f.x >> 1, clamp(y + o, 0, hi)), 0);
    vec2 own = (f.x & 1) != 0 ? p.zw : p.xy;
    vec4 t = vec4(unpack2_bits(own.x), unpack2_bits(own.y));
#else
    vec4 t = texelFetch(t_src, ivec2(f.x, clamp(y + o, 0, hi)), 0);
#endif
    float k0 = o <= rf ? k : 0.0;
    s0 += k0 * t;
    w0 += k0;
    s1 += prev * t;
    w1 += prev;
    prev = k0;
    k *= kr;
    kr *= q2;
  }
  return vec4(fit(s0 / w0), fit(s1 / w1));
}
