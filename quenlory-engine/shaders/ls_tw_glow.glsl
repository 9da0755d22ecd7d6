// "ls_tw_glow": the lights' glow from two blurs (source, aux1), the horizon
// (aux2) in alpha.
vec4 fs_main(VsOut v) {
  vec3 g = texture(t_src, v.uv).rgb * 1.5 + texture(t_aux1, v.uv).rgb * 2.0;
  return vec4(g, texture(t_aux2, vec2(0.5)).r);
}
