// "rd_mul": the estimate times the blurred ratio (aux1).
vec4 fs_main(VsOut v) {
  float e = texture(t_src, v.uv).r * texture(t_aux1, v.uv).r;
  return vec4(e, e, e, 1.0);
}
