// "t_grain": film grain fixed to the pixel grid; p0.xyz = (amount, size, roughness).
// GRAIN_NO_ROUGH: roughness 0.
float vnoise(vec2 q) {
  vec2 i = floor(q);
  vec2 f = q - i;
  vec2 w = f * f * (3.0 - 2.0 * f);
  float a = hash2(i), b = hash2(i + vec2(1.0, 0.0));
  float c = hash2(i + vec2(0.0, 1.0)), d = hash2(i + vec2(1.0, 1.0));
  return mix(mix(a, b, w.x), mix(c, d, w.x), w.y);
}

vec4 fs_main(VsOut v) {
  vec4 s = texelFetch(t_src, ivec2(v.pos.xy), 0);
  float g = max(mix(1.0, 5.0, u.p0.y) * max(max(u.size.x, u.size.y) / 4000.0, 0.7), 0.001);
  vec2 p = v.uv * u.size.xy / g;
  float n = vnoise(p) + vnoise(1.7 * p + 37.0) + vnoise(2.9 * p + 91.0) - 1.5;
#ifndef GRAIN_NO_ROUGH
  n = mix(n, n + hash2(4.3 * p + 17.0) - 0.5, u.p0.z);
#endif
  float l = sat(enc1(luma(s.rgb)));
  float st = 0.16 * u.p0.x * (0.35 + 0.65 * 4.0 * l * (1.0 - l));
  return vec4(scale_luma(s.rgb, dec1(max(l + n * st, 0.0))), s.a);
}
