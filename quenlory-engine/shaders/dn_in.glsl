// "dn_in": the picture in Lab.
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  return vec4(to_lab(max(s.rgb, vec3(0.0))), s.a);
}
