// "sky_decon": the old sky's colour taken out of semi-transparent matte
// (aux1) edges: the foreground colour behind the mix of sky (aux2) and
// foreground (aux3) estimates.
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  float a = texture(t_aux1, v.uv).r;
  if (!(a > 0.003)) return s;
  vec3 E2 = texture(t_aux2, v.uv).rgb, E3 = texture(t_aux3, v.uv).rgb;
  vec3 e = enc3(max(s.rgb, vec3(0.0)));
  vec3 own = clamp_w((e - a * E2) / max(1.0 - a, 0.12), vec3(0.0), max(E3 * 1.35 + 0.05, vec3(0.0)));
  own = mix(own, E3, smoothstep(0.35, 0.85, a));
  return vec4(mix(s.rgb, dec3(own), smoothstep(0.003, 0.06, a)), s.a);
}
