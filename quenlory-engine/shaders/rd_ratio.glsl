// "rd_ratio": the observed luma over the blurred estimate (aux1), clamped.
vec4 fs_main(VsOut v) {
  float q = clamp(texture(t_src, v.uv).r / max(texture(t_aux1, v.uv).r, 0.0001), 0.5, 2.0);
  return vec4(q, q, q, 1.0);
}
