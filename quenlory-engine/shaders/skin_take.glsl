// "skin_take": the encoded picture (t_src, as "f_enc" makes it) weighted by
// the skin mask (aux1, or the bare skin map, clamped), premultiplied.
// SKIN_STEP_ONLY: take() for "skin_shrink".
vec4 take(vec4 s, vec2 uv) {
  float w = clamp(texture(t_aux1, uv).r, 0.0, 1.0);
  return vec4(s.rgb * w, w);
}

#ifndef SKIN_STEP_ONLY
STEP_MAIN(take, false)
#endif
