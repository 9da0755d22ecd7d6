// "mix_mask": the edit's input (source) and result (aux1) mixed by the mask (aux2).
vec4 fs_main(VsOut v) {
  return mix(texture(t_src, v.uv), texture(t_aux1, v.uv), sat(texture(t_aux2, v.uv).r));
}
