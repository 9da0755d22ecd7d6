// "c_blur_bare": the subject (aux1) replaced by the background around it
// (aux2). The picture is read by texel: where the subject is 0 the pass
// then copies it exactly.
vec4 fs_main(VsOut v) {
  vec4 s = texelFetch(t_src, ivec2(v.pos.xy), 0);
  vec4 f = texture(t_aux2, v.uv);
  vec3 fill = f.a > 1e-3 ? f.rgb / max(f.a, 1e-4) : s.rgb;
  return vec4(mix(s.rgb, fill, smoothstep(0.2, 0.6, texture(t_aux1, v.uv).r)), s.a);
}
