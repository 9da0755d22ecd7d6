// "p_fill": uncovered parts of a premultiplied picture take the colour of
// the blurred picture around them (aux1).
// FILL_DOWN: that of the source shrunk for a wide blur (BOX_MEAN); with
// STEP_ROWS as well, the rows' half of it (BOX_ROWS_MAIN).
// FILL_AUX2_ALPHA: the plain fill with aux2's red in alpha.
vec4 fill(vec4 s, vec2 uv) {
  vec4 f = textureLod(t_aux1, uv, 0.0);
  vec3 own = s.rgb / max(s.a, 1e-3);
  vec3 near = f.a > 1e-4 ? f.rgb / max(f.a, 1e-4) : own;
  return vec4(mix(near, own, sat(s.a)), 1.0);
}

#if defined(STEP_ROWS)
BOX_ROWS_MAIN(fill)
#elif defined(FILL_DOWN)
STEP_MAIN(fill, true)
#elif defined(FILL_AUX2_ALPHA)
// The fill with aux2's red, sampled at the texel, in alpha.
vec4 fs_main(VsOut v) {
  return vec4(fill(textureLod(t_src, v.uv, 0.0), v.uv).rgb, textureLod(t_aux2, v.uv, 0.0).r);
}
#else
vec4 fs_main(VsOut v) { return fill(textureLod(t_src, v.uv, 0.0), v.uv); }
#endif
