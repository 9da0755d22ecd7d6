// "skin_final": base (aux1) and detail (aux2) recombined inside the skin
// mask (aux3.r, or the bare skin map clamped with flags.w); negative colour
// parts pass through. SKIN_WITH_DETAIL, after "skin_high"'s text: the
// detail made here from the picture and aux1 as that pass makes it, the
// base in aux2.
vec4 fs_main(VsOut v) {
  vec4 S = texture(t_src, v.uv);
#ifdef SKIN_WITH_DETAIL
  vec4 lo = texture(t_aux2, v.uv);
  vec3 hi = skin_detail(v).rgb * lo.a;
#else
  vec4 lo = texture(t_aux1, v.uv);
  vec3 hi = texture(t_aux2, v.uv).rgb * lo.a;
#endif
  vec3 c = dec3(max(lo.rgb + hi, vec3(0.0))) + min(S.rgb, vec3(0.0));
  float m = texture(t_aux3, v.uv).r;
  if (u.flags.w > 0.5) m = clamp(m, 0.0, 1.0);
  return vec4(mix(S.rgb, c, m), S.a);
}
