// "pack3": the red channels of the source, aux1 and aux2 side by side.
vec4 fs_main(VsOut v) {
  return vec4(texture(t_src, v.uv).r, texture(t_aux1, v.uv).r, texture(t_aux2, v.uv).r, 1.0);
}
