// "skin_core": weights of skin pixels (t_src, encoded as "f_enc" makes it)
// near the local skin brightness (aux1 = blurred take), spots (aux2.g)
// hardly counting; premultiplied. With flags.w aux2 is the bare skin map:
// its r clamped is the mask, no spots. SKIN_STEP_ONLY: core() for
// "skin_shrink". SKIN_CORE_NONE: where the mask is 0, nothing but t_src
// read.
vec4 core(vec4 s, vec2 uv) {
  vec3 c = s.rgb;
#ifdef SKIN_CORE_NONE
  // Beside the skin the mask is 0: the least weight alone.
  float w = 0.00001;
#else
  vec4 tb = texture(t_aux1, uv);
  vec4 pk = texture(t_aux2, uv);
  if (u.flags.w > 0.5) pk.rg = vec2(clamp(pk.r, 0.0, 1.0), 0.0);
  float d = luma(c) - luma(tb.rgb) / max(tb.a, 0.0001);
  float z = d < 0.0 ? d / 0.09 : d / 0.15;
  float w = pk.r * exp(-z * z) * (1.0 - 0.97 * pk.g) + 0.00001;
#endif
  return vec4(c * w, w);
}

#ifndef SKIN_STEP_ONLY
STEP_MAIN(core, false)
#endif
