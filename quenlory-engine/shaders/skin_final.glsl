// "skin_final": base (aux1) and detail (aux2) recombined inside the skin
// mask (aux3.r, or the bare skin map clamped with flags.w); negative colour
// parts pass through. SKIN_WITH_LAYERS, after the texts of "skin_high" and
// "skin_low": both layers made here as those passes make them, from the
// packed blurs with the mask and spots in their fourth float (aux1) and
// the local and wide skin colour (aux2, aux3).
vec4 fs_main(VsOut v) {
  vec4 S = texture(t_src, v.uv);
#ifdef SKIN_WITH_LAYERS
  vec4 lo = skin_base(v);
  vec3 hi = skin_detail(v).rgb * lo.a;
  float m = unpack2(texelFetch(t_aux1, ivec2(v.pos.xy), 0).w).x;
#else
  vec4 lo = texture(t_aux1, v.uv);
  vec3 hi = texture(t_aux2, v.uv).rgb * lo.a;
  float m = texture(t_aux3, v.uv).r;
#endif
  vec3 c = dec3(max(lo.rgb + hi, vec3(0.0))) + min(S.rgb, vec3(0.0));
  if (u.flags.w > 0.5) m = clamp(m, 0.0, 1.0);
  return vec4(mix(S.rgb, c, m), S.a);
}
