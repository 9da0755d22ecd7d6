// "skin_mask": the skin map (aux1, flags.z) clamped, or skin guessed from
// the picture's colour in LCh. SKIN_MASK_MAP: the map alone, compiled
// without the guess.
vec4 fs_main(VsOut v) {
  float m;
#ifdef SKIN_MASK_MAP
  m = clamp(texture(t_aux1, v.uv).r, 0.0, 1.0);
#else
  if (u.flags.z > 0.5) {
    m = clamp(texture(t_aux1, v.uv).r, 0.0, 1.0);
  } else {
    vec3 h = to_lch(max(texture(t_src, v.uv).rgb, vec3(0.0)));
    m = (1.0 - smoothstep(0.35, 0.6, abs(h.z - radians(52.0)))) * smoothstep(0.025, 0.05, h.y) *
        (1.0 - smoothstep(0.13, 0.18, h.y)) * smoothstep(0.25, 0.4, h.x);
  }
#endif
  return vec4(m, m, m, 1.0);
}
