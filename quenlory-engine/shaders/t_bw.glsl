// "t_bw": black and white from Lab lightness with eight band brightnesses
// (p0, p1) and a midtone tint p2.xy = (hue degrees, amount); p2.z = enabled.
const float CENTRES[8] = float[8](0.0, 32.0, 65.0, 118.0, 175.0, 228.0, 278.0, 324.0);

vec4 fs_main(VsOut v) {
  vec4 s = texelFetch(t_src, ivec2(v.pos.xy), 0);
  if (u.p2.z < 0.5) return s;
  vec3 lab = to_lab(max(s.rgb, vec3(0.0)));
  float chroma = length(lab.yz);
  float deg = chroma > 0.0 ? degrees(atan(lab.z, lab.y)) - 29.0 : -29.0;
  if (deg < 0.0) deg += 360.0;
  float ch = smoothstep(0.01, 0.12, chroma);
  float ps[8] = float[8](u.p0.x, u.p0.y, u.p0.z, u.p0.w, u.p1.x, u.p1.y, u.p1.z, u.p1.w);
  // Red wraps round; the other bands do not.
  float sum = max(0.0, 1.0 - min(abs(deg), 360.0 - abs(deg)) / 50.0) * ps[0];
  for (int i = 1; i < 8; ++i) sum += max(0.0, 1.0 - abs(deg - CENTRES[i]) / 50.0) * ps[i];
  float l = sat(lab.x + 0.35 * ch * sum);
  vec2 tone = wheel_dir(u.p2.x) * u.p2.y * 0.08 * (1.0 - abs(2.0 * l - 1.0));
  return vec4(max(from_lab(vec3(l, tone)), vec3(0.0)), s.a);
}
