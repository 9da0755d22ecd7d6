// "c_maxmap": the people mask of the stars, max(person, 4 x blurred skin) as grey.
vec4 fs_main(VsOut v) {
  float g = max(texture(t_src, v.uv).r, texture(t_aux1, v.uv).r * 4.0);
  return vec4(g, g, g, 1.0);
}
