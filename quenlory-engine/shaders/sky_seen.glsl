// "sky_seen": the picture in display encoding with the depth (aux1 when
// flags.z, else 0.5) in alpha.
vec4 fs_main(VsOut v) {
  vec3 c = enc3(max(texture(t_src, v.uv).rgb, vec3(0.0)));
  return vec4(c, u.flags.z > 0.5 ? texture(t_aux1, v.uv).r : 0.5);
}
