// "c_blur_keep": the blur (aux1) outside the subject (aux2).
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  vec3 r = texture(t_aux1, v.uv).rgb;
  return vec4(mix(r, s.rgb, smoothstep(0.3, 0.7, texture(t_aux2, v.uv).r)), s.a);
}
