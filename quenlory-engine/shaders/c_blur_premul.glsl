// "c_blur_premul": the picture without its subject (aux1), premultiplied.
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  float k = 1.0 - smoothstep(0.2, 0.6, texture(t_aux1, v.uv).r);
  return vec4(s.rgb * k, k);
}
