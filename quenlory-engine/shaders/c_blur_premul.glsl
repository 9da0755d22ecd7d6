// "c_blur_premul": the picture without its subject (aux1), premultiplied.
// PREMUL_DOWN: that of the picture shrunk for a wide blur (BOX_MEAN); with
// STEP_ROWS as well, the rows' half of it (BOX_ROWS_MAIN).
vec4 bare(vec4 s, vec2 uv) {
  float k = 1.0 - smoothstep(0.2, 0.6, texture(t_aux1, uv).r);
  return vec4(s.rgb * k, k);
}

#if defined(STEP_ROWS)
BOX_ROWS_MAIN(bare)
#elif defined(PREMUL_DOWN)
STEP_MAIN(bare, true)
#else
STEP_MAIN(bare, false)
#endif
