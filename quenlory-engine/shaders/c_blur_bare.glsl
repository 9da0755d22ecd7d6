// "c_blur_bare": the subject (aux1) replaced by the background around it (aux2).
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  vec4 f = texture(t_aux2, v.uv);
  vec3 fill = f.a > 1e-3 ? f.rgb / max(f.a, 1e-4) : s.rgb;
  return vec4(mix(s.rgb, fill, smoothstep(0.2, 0.6, texture(t_aux1, v.uv).r)), s.a);
}
