// "lf_lab": the picture in Lab weighted down across edges (aux1: the local
// luma range), the weight in alpha.
vec4 fs_main(VsOut v) {
  vec2 g = texture(t_aux1, v.uv).rg;
  float w = 1.0 - 0.99 * smoothstep(0.18, 0.45, g.y - g.x);
  return vec4(to_lab(max(texture(t_src, v.uv).rgb, vec3(0.0))) * w, w);
}
