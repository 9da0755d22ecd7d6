// "t_supercontrast": local contrast in highlight, midtone and shadow bands of
// the large smoothing (aux2) with detail against the small one (aux1), kept
// near the range of a 12-tap neighbourhood; p0 = (high contrast, high
// balance, mid contrast, mid balance), p1 = (shadow contrast, shadow
// balance, halo probe radius in pixels).
float lim(float d, float k) { return d / (1.0 + abs(d) * k); }
float sc_l(vec2 q) { return enc1(luma(max(textureLod(t_src, q, 0.0).rgb, vec3(0.0)))); }
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  float l = enc1(luma(max(s.rgb, vec3(0.0))));
  float b1 = texture(t_aux1, v.uv).r, b2 = texture(t_aux2, v.uv).r;
  float hi = smoothstep(0.5, 0.82, b2);
  float lo = 1.0 - smoothstep(0.14, 0.42, b2);
  float md = max(0.0, 1.0 - hi - lo);
  float c = hi * u.p0.x + md * u.p0.z + lo * u.p1.x;
  c = sign(c) * pow(abs(c), 0.6);
  float df = l - b1;
  float fine = lim(df, 10.0) * 1.6 * smoothstep(0.004, 0.02, abs(df)) / (1.0 + 0.9 * abs(c));
  float detail = fine + lim(b1 - b2, 3.0) * 2.0;
  float pz = hi * 0.74 + md * 0.46 + lo * 0.18;
  float t = (b1 - pz) / 0.2;
  float curve = c * 0.45 * (b1 - pz) * exp(-0.5 * t * t);
  float bal = (hi * u.p0.y + md * u.p0.w + lo * u.p1.y) * 0.07 * smoothstep(0.0, 0.08, b1);
  float sum = 0.22 * tanh(clamp((c * detail + curve + bal) / 0.22, -20.0, 20.0));
  sum *= smoothstep(0.0, 0.05, l);
  if (sum > 0.0) sum *= sat((max(b1, 1.0) - b1) / 0.15 + 0.15);
  // Halo guard.
  float nlo = l, nhi = l;
  for (int i = 0; i < 12; ++i) {
    float a = float(i) * 0.5235988;
    float x = sc_l(v.uv + vec2(cos(a), sin(a)) * u.p1.z * (1.0 + float(i % 2)) * u.size.zw);
    nlo = min(nlo, x);
    nhi = max(nhi, x);
  }
  float m = 0.025 + 0.5 * max(0.0, 0.1 - (nhi - nlo));
  return vec4(scale_luma(s.rgb, dec1(max(0.0, clamp(l + sum, nlo - m, nhi + m)))), s.a);
}
