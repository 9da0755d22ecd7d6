// "t_highkey": bright high-key tone with glow from a wide blur (t_aux1);
// p0 = (amount, contrast, glow, saturation). HIGHKEY_NO_GLOW: glow 0.
float tone(float l) {
  float a = u.p0.x;
  float tb = l > 1.0 ? l : 1.0 - pow(1.0 - sat(l), 1.0 + 0.9 * a);
  return mix(tb, tb + 0.5 * u.p0.y * (tb - 0.6) * (1.0 - smoothstep(0.75, 1.0, tb)), a);
}

vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  float a = u.p0.x;
  vec3 pos = max(s.rgb, vec3(0.0));
  float L0 = to_lab(pos).x;
  vec3 c = scale_luma(s.rgb, dec1(tone(enc1(luma(pos)))));
  vec3 lab = to_lab(max(c, vec3(0.0)));
  lab.yz *= pow(lab.x / max(L0, 1e-3), 0.8) * mix(1.0, mix(0.55, 1.15, u.p0.w), a);
  c = max(from_lab(lab), vec3(0.0));
#ifndef HIGHKEY_NO_GLOW
  vec3 g = texture(t_aux1, v.uv).rgb;
  c = mix(c, max(c, 1.3 * g), 0.5 * u.p0.z * a);
#endif
  return vec4(c, s.a);
}
