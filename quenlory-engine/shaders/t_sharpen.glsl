// "t_sharpen": unsharp mask against t_aux1 with an edge mask from t_aux2 and a
// halo limit; p0.xyz = (amount, detail, masking), p1.x = radius.
// SHARPEN_NO_MASK: masking 0, so t_aux2 is not read. SHARPEN_LUMA: the
// blurs are of the luma alone, four rows a texel as "luma_down4" keeps them.
// SHARPEN_RANGE: the ring's radius is 1.5 pixels (p1.x = 1), its range
// made by "luma_down4" (LUMA_RING) in t_aux3, four rows a texel.
// tanh without the overflow of wide arguments.
float tanh_s(float x) { return tanh(clamp(x, -20.0, 20.0)); }
float lum(vec3 c) { return luma(max(c, vec3(0.0))); }
float elum(vec3 c) { return enc1(lum(c)); }

#ifdef SHARPEN_LUMA
// The blurred luma at pixel q, clamped to the edge, and at 0 as lum() does.
float blurred(sampler2D t, ivec2 q) {
  q = clamp(q, ivec2(0), ivec2(u.size.xy) - 1);
  return max(texelFetch(t, ivec2(q.x, q.y >> 2), 0)[q.y & 3], 0.0);
}
// Halfway between pixels q and q + e, where a bilinear sample reads both alike.
float halfway(sampler2D t, ivec2 q, ivec2 e) { return 0.5 * (blurred(t, q) + blurred(t, q + e)); }
#endif

vec4 fs_main(VsOut v) {
  ivec2 p = ivec2(v.pos.xy);
  vec4 s = texelFetch(t_src, p, 0);
  float y0 = lum(s.rgb);
  float l0 = enc1(y0);
#ifdef SHARPEN_LUMA
  float d = l0 - enc1(blurred(t_aux1, p));
#else
  float d = l0 - elum(texture(t_aux1, v.uv).rgb);
#endif
  float limit = mix(0.04, 0.3, u.p0.y);
  d = limit * tanh_s(d / limit);
  d *= smoothstep(0.0, 0.006, abs(d));
#ifdef SHARPEN_NO_MASK
  float mask = 1.0;
#else
#ifdef SHARPEN_LUMA
  const ivec2 ex = ivec2(1, 0), ey = ivec2(0, 1);
  float gx = enc1(halfway(t_aux2, p + ex, ex)) - enc1(halfway(t_aux2, p - ex, -ex));
  float gy = enc1(halfway(t_aux2, p + ey, ey)) - enc1(halfway(t_aux2, p - ey, -ey));
#else
  vec2 px = u.size.zw * 1.5;
  float gx = elum(texture(t_aux2, v.uv + vec2(px.x, 0.0)).rgb) -
             elum(texture(t_aux2, v.uv - vec2(px.x, 0.0)).rgb);
  float gy = elum(texture(t_aux2, v.uv + vec2(0.0, px.y)).rgb) -
             elum(texture(t_aux2, v.uv - vec2(0.0, px.y)).rgb);
#endif
  float mask = mix(1.0, smoothstep(0.01, 0.08, length(vec2(gx, gy) / 3.0)), u.p0.z);
#endif
  float n = l0 + 2.0 * u.p0.x * d * mask;
  float m = 0.008 + 0.02 * u.p0.y;
#ifdef SHARPEN_RANGE
  vec2 range = unpack2(texelFetch(t_aux3, ivec2(p.x, p.y >> 2), 0)[p.y & 3]);
  n = clamp(n, l0 + range.x - m, l0 + range.y + m);
#else
  // The encoding rises with the luma, so the ring's range is encoded once.
  float lo = y0, hi = y0;
  float r = max(1.0, 1.5 * u.p1.x);
  for (int k = 0; k < 8; ++k) {
    float th = float(k) * 2.0 * PI / 8.0;
    float e = lum(texture(t_src, v.uv + vec2(cos(th), sin(th)) * r * u.size.zw).rgb);
    lo = min(lo, e);
    hi = max(hi, e);
  }
  n = clamp(n, enc1(lo) - m, enc1(hi) + m);
#endif
  return vec4(scale_luma(s.rgb, dec1(n)), s.a);
}
