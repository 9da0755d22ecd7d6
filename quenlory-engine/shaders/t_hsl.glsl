// "t_hsl": hue, saturation and luminance of eight hue bands in Lab; p0..p1 hue
// shifts, p2..p3 saturation, p4..p5 luminance, in band order.
// HSL_NO_HUE, HSL_NO_SAT, HSL_NO_LUM: all shifts of that kind are 0.
const float CENTRES[8] = float[8](0.0, 32.0, 65.0, 118.0, 175.0, 228.0, 278.0, 324.0);

vec4 fs_main(VsOut v) {
  vec4 s = texelFetch(t_src, ivec2(v.pos.xy), 0);
  vec3 lab = to_lab(max(s.rgb, vec3(0.0)));
  float ch = length(lab.yz);
  if (ch < 1e-4) return s;
  float ang = atan(lab.z, lab.y);
  float deg = degrees(ang) - 29.0;
  if (deg < 0.0) deg += 360.0;
  float hs[8] = float[8](u.p0.x, u.p0.y, u.p0.z, u.p0.w, u.p1.x, u.p1.y, u.p1.z, u.p1.w);
  float ss[8] = float[8](u.p2.x, u.p2.y, u.p2.z, u.p2.w, u.p3.x, u.p3.y, u.p3.z, u.p3.w);
  float ls[8] = float[8](u.p4.x, u.p4.y, u.p4.z, u.p4.w, u.p5.x, u.p5.y, u.p5.z, u.p5.w);
  float dh = 0.0, ds = 0.0, dl = 0.0;
  for (int i = 0; i < 8; ++i) {
    float d = abs(deg - CENTRES[i]);
    d = min(d, 360.0 - d);
    float w = max(0.0, 1.0 - d / 48.0);
#ifndef HSL_NO_HUE
    dh += w * hs[i];
#endif
#ifndef HSL_NO_SAT
    ds += w * ss[i];
#endif
#ifndef HSL_NO_LUM
    dl += w * ls[i];
#endif
  }
  float ch2 = max(0.0, ch * (1.0 + ds));
#ifdef HSL_NO_HUE
  vec2 ab = lab.yz * (ch2 / ch);
#else
  ang += 0.55 * dh;
  vec2 ab = ch2 * vec2(cos(ang), sin(ang));
#endif
#ifdef HSL_NO_LUM
  lab = vec3(sat(lab.x), ab);
#else
  lab = vec3(sat(lab.x + 0.25 * dl * smoothstep(0.01, 0.08, ch)), ab);
#endif
  return vec4(max(from_lab(lab), vec3(0.0)), s.a);
}
