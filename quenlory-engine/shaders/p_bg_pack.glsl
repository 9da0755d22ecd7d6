// "p_bg_pack": (refined matte, refine strokes (aux1, flags.x), keep strokes
// (aux2, flags.y), softened matte (aux3)).
vec4 fs_main(VsOut v) {
  float a = u.flags.x > 0.5 ? texture(t_aux1, v.uv).r : 0.0;
  float k = u.flags.y > 0.5 ? texture(t_aux2, v.uv).r : 0.0;
  return vec4(texture(t_src, v.uv).r, a, k, texture(t_aux3, v.uv).r);
}
