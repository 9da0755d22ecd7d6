// "t_grade": colour wheels for shadows (p0), midtones (p1), highlights (p2) and
// the whole picture (p3) as (hue degrees, saturation, luminance); p4.xy =
// (blend, balance). GRADE_NO_SHADOW, GRADE_NO_MID, GRADE_NO_HIGH,
// GRADE_NO_GLOBAL: that wheel's saturation and luminance are 0.
vec4 fs_main(VsOut v) {
  vec4 s = texelFetch(t_src, ivec2(v.pos.xy), 0);
  vec3 lab = to_lab(max(s.rgb, vec3(0.0)));
  float piv = 0.5 + 0.25 * u.p4.y;
  float span = max(0.12, 0.45 * u.p4.x);
  float ws = 1.0 - smoothstep(piv - span, piv + 0.2 * span, lab.x);
  float wh = smoothstep(piv - 0.2 * span, piv + span, lab.x);
  float wm = max(0.0, 1.0 - ws - wh);
  vec2 tint = vec2(0.0);
  float lum = 0.0;
#ifndef GRADE_NO_SHADOW
  tint += wheel_dir(u.p0.x) * u.p0.y * ws;
  lum += u.p0.z * ws;
#endif
#ifndef GRADE_NO_MID
  tint += wheel_dir(u.p1.x) * u.p1.y * wm;
  lum += u.p1.z * wm;
#endif
#ifndef GRADE_NO_HIGH
  tint += wheel_dir(u.p2.x) * u.p2.y * wh;
  lum += u.p2.z * wh;
#endif
#ifndef GRADE_NO_GLOBAL
  tint += wheel_dir(u.p3.x) * u.p3.y;
  lum += u.p3.z;
#endif
  lab = vec3(sat(lab.x + 0.18 * lum), lab.yz + 0.12 * tint);
  return vec4(max(from_lab(lab), vec3(0.0)), s.a);
}
