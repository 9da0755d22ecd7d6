// "t_structure": texture, structure and clarity on three smoothed bands of the
// encoded luminance (t_aux1 rgb), held inside the neighbourhood; p0 = (amount,
// clarity, texture, people flag), p1.x = ring radius in pixels, t_aux2 = person map.
// STRUCT_NO_TEXTURE, STRUCT_NO_STRUCTURE, STRUCT_NO_CLARITY: that slider is 0;
// STRUCT_NO_PEOPLE: people are not protected.
// tanh without the overflow of wide arguments.
float tanh_s(float x) { return tanh(clamp(x, -20.0, 20.0)); }
float elum(vec3 c) { return enc1(luma(max(c, vec3(0.0)))); }
float soft(float x) { return x >= 0.0 ? x : 0.8 * x; }

vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  vec3 bands = texture(t_aux1, v.uv).rgb;
  float l0 = elum(s.rgb);
  float dt = 0.0, ds = 0.0, dc = 0.0;
#ifndef STRUCT_NO_TEXTURE
  dt = soft(u.p0.z) * 1.6 * 0.08 * tanh_s((l0 - bands.r) / 0.08);
#endif
#ifndef STRUCT_NO_STRUCTURE
  ds = soft(u.p0.x) * 3.2 * 0.07 * tanh_s((bands.r - bands.g) / 0.07);
#endif
#ifndef STRUCT_NO_CLARITY
  dc = soft(u.p0.y) * 1.5 * 0.1 * tanh_s((bands.g - bands.b) / 0.1);
#endif
  float d = 0.25 * tanh_s((dt + ds + dc) / 0.25);
  float lo = l0, hi = l0;
  for (int k = 0; k < 8; ++k) {
    float th = float(k) * 2.0 * PI / 8.0;
    float e = elum(texture(t_src, v.uv + vec2(cos(th), sin(th)) * u.p1.x * u.size.zw).rgb);
    lo = min(lo, e);
    hi = max(hi, e);
  }
  float m = 0.02 + 0.25 * max(0.0, 1.0 - (hi - lo) / 0.12) * abs(d);
  d = clamp_w(l0 + d, lo - m, hi + m) - l0;
  d *= smoothstep(0.0, 0.08, l0) * (1.0 - 0.7 * smoothstep(0.85, 1.0, l0));
#ifndef STRUCT_NO_PEOPLE
  if (u.p0.w > 0.5 && u.flags.w > 0.5) d *= 1.0 - 0.75 * sat(texture(t_aux2, v.uv).r);
#endif
  return vec4(scale_luma(s.rgb, dec1(max(l0 + d, 0.0))), s.a);
}
