// "gauss": one direction of a separable Gaussian; p0 = (step, sigma). At most
// 24 taps a side: wide kernels spread them out and lean on linear filtering.
// Kernels up to 32 texels a side gather the taps' filtering weights onto the
// whole texels and read those directly, clamped to the edge as the sampler
// does; wider ones (GAUSS_SPREAD) take one filtered sample a tap.
// The guided filter ends its blurs here: GAUSS_COEF turns blurred moments
// into its coefficients (p0.w = eps), GAUSS_APPLY applies blurred
// coefficients to the picture in t_aux1.
vec4 fs_main(VsOut v) {
  float sigma = max(u.p0.z, 0.5);
  float rf = ceil(2.4 * sigma);
  int r = int(min(rf, 24.0));
  float stride = rf / float(r);
  // Weights at equal spacing without exp per tap: k(i + 1) = k(i) q^(2i + 1)
  // with q = exp(-stride^2 / (2 sigma^2)).
  float q = exp(-0.5 * stride * stride / (sigma * sigma));
  float q2 = q * q;
#ifdef GAUSS_SPREAD
  vec2 dir = u.p0.xy;
  vec4 sum = texture(t_src, v.uv);
  float wsum = 1.0;
  float k = q, kr = q * q2;
  for (int i = 1; i <= r; ++i) {
    float d = float(i) * stride;
    sum += k * (texture(t_src, v.uv + dir * d) + texture(t_src, v.uv - dir * d));
    wsum += 2.0 * k;
    k *= kr;
    kr *= q2;
  }
#else
  ivec2 size = textureSize(t_src, 0);
  ivec2 hi = size - 1;
  ivec2 ax = ivec2(round(u.p0.xy * vec2(size)));
  ivec2 p = clamp(ivec2(v.uv * vec2(size)), ivec2(0), hi);
  vec4 sum = texelFetch(t_src, p, 0);
  float wsum = 1.0;
  int last = int(rf);
  // The weights of taps c and c + 1, and the next step: stride >= 1, so c
  // moves on by at most one a texel.
  int at = 0;
  float ka = 1.0, kb = q, kr = q * q2;
  for (int o = 1; o <= last; ++o) {
    // Taps i stride lie within one texel of o only for i = c and c + 1.
    float x = float(o);
    int c = int(x / stride);
    if (c > at) {
      at = c;
      ka = kb;
      kb *= kr;
      kr *= q2;
    }
    float da = float(c) * stride;
    float db = da + stride;
    float w = (c >= 1 ? ka * max(1.0 - abs(da - x), 0.0) : 0.0) +
              (c < r ? kb * max(1.0 - abs(db - x), 0.0) : 0.0);
    sum += w * (texelFetch(t_src, min(p + ax * o, hi), 0) +
                texelFetch(t_src, max(p - ax * o, ivec2(0)), 0));
    wsum += 2.0 * w;
  }
#endif
  vec4 m = sum / wsum;
#if defined(GAUSS_COEF)
  float var = max(m.y - m.x * m.x, 0.0);
  float a = var / (var + u.p0.w);
  return vec4(a, m.x - a * m.x, 0.0, 1.0);
#elif defined(GAUSS_APPLY)
  float l = enc1(luma(max(texture(t_aux1, v.uv).rgb, vec3(0.0))));
  float grey = max(m.x * l + m.y, 0.0);
  return vec4(grey, grey, grey, 1.0);
#else
  return m;
#endif
}
