// "t_ai_result": a stored per-pixel log2 gain (t_aux1) applied at an amount,
// with the source's fine detail (source minus t_aux2) put back; p0.xy =
// (amount, detail). AI_ABSENT: no gain bound; AI_NO_DETAIL: no detail blur.
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
#ifdef AI_ABSENT
  return s;
#else
  if (u.flags.z < 0.5) return s;
  vec3 g = texture(t_aux1, v.uv).rgb;
  const vec3 k = vec3(0.015);
  vec3 c = max(s.rgb + k, vec3(0.0)) * exp2(g * u.p0.x) - k + min(s.rgb + k, vec3(0.0));
#ifndef AI_NO_DETAIL
  vec3 lo = texture(t_aux2, v.uv).rgb;
  if (u.flags.w > 0.5) c += (s.rgb - lo) * u.p0.y * 0.8 * u.p0.x;
#endif
  return vec4(c, s.a);
#endif
}
