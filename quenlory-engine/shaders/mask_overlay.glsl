// "mask_overlay": the mask in t_aux1 over the output; p0 = (colour, style):
// 0 tint, 1 white outside, 2 black outside, else the mask itself.
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  float m = sat(texture(t_aux1, v.uv).r);
  int style = int(round(u.p0.w));
  vec3 c;
  if (style == 0) c = mix(s.rgb, u.p0.rgb, 0.55 * m);
  else if (style == 1) c = mix(s.rgb, vec3(1.0), 1.0 - m);
  else if (style == 2) c = s.rgb * m;
  else c = vec3(m);
  return vec4(c, s.a);
}
