// "p_premul": the source weighted by the mask (aux1), premultiplied. p0.x
// mode: 0 the mask, 1 its complement, 2 the background clear of a margin
// from the wide mask (aux2); flags.z 0 weighs everything 1.
// PREMUL_DOWN: that of the source shrunk for a wide blur (BOX_MEAN), in
// modes 0 and 1; with STEP_ROWS as well, the rows' half of it
// (BOX_ROWS_MAIN).
vec4 premul(vec4 s, vec2 uv) {
  float m = texture(t_aux1, uv).r;
  int mode = int(round(u.p0.x));
  float w = m;
  if (mode == 1) w = 1.0 - m;
#ifndef PREMUL_DOWN
  if (mode == 2) w = 1.0 - smoothstep(0.0, 0.6, max(m, smoothstep(0.02, 0.3, texture(t_aux2, uv).r)));
#endif
  if (u.flags.z < 0.5) w = 1.0;
  return vec4(s.rgb * w, w);
}

#if defined(STEP_ROWS)
BOX_ROWS_MAIN(premul)
#elif defined(PREMUL_DOWN)
STEP_MAIN(premul, true)
#else
STEP_MAIN(premul, false)
#endif
