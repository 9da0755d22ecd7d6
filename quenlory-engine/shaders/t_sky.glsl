// "t_sky": the relit foreground (aux1) and the calmed new sky (aux2) mixed by
// the matte (aux3), then into the picture by the amount.
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  vec3 c = mix(texture(t_aux1, v.uv).rgb, texture(t_aux2, v.uv).rgb, texture(t_aux3, v.uv).r);
  return vec4(mix(s.rgb, c, u.p0.x), s.a);
}
