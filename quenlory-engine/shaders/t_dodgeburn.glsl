// "t_dodgeburn": brushed light (t_aux1) and dark (t_aux2) in exposure steps;
// p0.x = amount. DODGE_NO_LIGHT, DODGE_NO_DARK: that mask is not bound.
float ease(float m) {
  float x = sat(m);
  return x * x * (3.0 - 2.0 * x);
}

vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  float lm = 0.0, dm = 0.0;
#ifndef DODGE_NO_LIGHT
  lm = u.flags.z > 0.5 ? ease(texture(t_aux1, v.uv).r) : 0.0;
#endif
#ifndef DODGE_NO_DARK
  dm = u.flags.w > 0.5 ? ease(texture(t_aux2, v.uv).r) : 0.0;
#endif
  float k = (lm - dm) * u.p0.x;
  float y = luma(s.rgb);
  if (abs(k) < 1e-5 || y <= 1e-6) return s;
  float l = enc1(y);
  float n = enc1(y * exp2(1.1 * k));
  if (k > 0.0) {
    float top = max(l, 1.0);
    n = l + (n - l) * (1.0 - smoothstep(0.6, 1.0, l));
    n = min(n, top - 0.35 * (top - l));
  }
  float g = dec1(n) / y;
  vec3 lab = to_lab(max(s.rgb * g, vec3(0.0)));
  vec3 o = from_lab(vec3(lab.x, lab.yz * pow(max(g, 1.0), 0.07)));
  return vec4(o + min(s.rgb, vec3(0.0)), s.a);
}
