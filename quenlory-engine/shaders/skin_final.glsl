// "skin_final": base (aux1) and detail (aux2) recombined inside the skin
// mask (aux3.r, or the bare skin map clamped with flags.w); negative colour
// parts pass through. SKIN_WITH_LAYERS, after the texts of "skin_blur",
// "skin_high" and "skin_low": both layers made here as those passes make
// them, the fine blurs brought down from their blurs across (aux1, as
// "skin_blur" packs them) only where the mask is not 0, with the local
// and wide skin colour (aux2, aux3) and the mask and spots (aux4, which the
// including text declares).

vec4 fs_main(VsOut v) {
  vec4 S = texture(t_src, v.uv);
#ifdef SKIN_WITH_LAYERS
  float m = texture(t_aux4, v.uv).r;
  if (u.flags.w > 0.5) m = clamp(m, 0.0, 1.0);
  // Where m is 0 the pixel is S whatever the layers are.
  Pair e = skin_blurs_at(ivec2(v.pos.xy), ivec2(0, 1), m != 0.0 ? 1 << 20 : 0);
  vec3 c0 = enc3(max(S.rgb, vec3(0.0)));
  vec4 lo = skin_base_of(v, e.b);
  vec3 hi = skin_detail_of(v, c0, e.a, e.b).rgb * lo.a;
#else
  vec4 lo = texture(t_aux1, v.uv);
  vec3 hi = texture(t_aux2, v.uv).rgb * lo.a;
  float m = texture(t_aux3, v.uv).r;
  if (u.flags.w > 0.5) m = clamp(m, 0.0, 1.0);
#endif
  vec3 c = dec3(max(lo.rgb + hi, vec3(0.0))) + min(S.rgb, vec3(0.0));
  return vec4(mix(S.rgb, c, m), S.a);
}
