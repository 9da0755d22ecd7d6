// "sky_pack": the sky map (source), its blur (aux1), its wide blur (aux2) and
// the water (aux3 when flags.w) in one texture.
vec4 fs_main(VsOut v) {
  float wet = u.flags.w > 0.5 ? texture(t_aux3, v.uv).r : 0.0;
  return vec4(texture(t_src, v.uv).r, texture(t_aux1, v.uv).r, texture(t_aux2, v.uv).r, wet);
}
