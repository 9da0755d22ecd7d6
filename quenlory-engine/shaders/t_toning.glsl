// "t_toning": split toning. p0 = (amount, highlight hue, highlight saturation,
// shadow hue); p1.xy = (shadow saturation, balance).
vec4 fs_main(VsOut v) {
  vec4 s = texelFetch(t_src, ivec2(v.pos.xy), 0);
  vec3 lab = to_lab(max(s.rgb, vec3(0.0)));
  float piv = 0.5 + 0.25 * u.p1.y;
  float hi = smoothstep(piv - 0.2, piv + 0.25, lab.x);
  vec2 tint = mix(wheel_dir(u.p0.w) * u.p1.x, wheel_dir(u.p0.y) * u.p0.z, hi) * u.p0.x * 0.12;
  return vec4(max(from_lab(vec3(lab.x, lab.yz + tint)), vec3(0.0)), s.a);
}
