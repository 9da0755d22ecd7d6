// "c_bright": the bright parts of the picture; p0 = (mode, value).
// BRIGHT_DOWN: those of the picture shrunk for a wide blur, each texel the
// mean of the f x f pixels around its centre (BOX_MEAN), as "blur_down"
// without a margin; with STEP_ROWS as well, the rows' half of it
// (BOX_ROWS_MAIN).
vec4 bright(vec4 s, vec2 uv) {
  float l = enc1(max(luma(s.rgb), 0.0));
  int mode = int(round(u.p0.x));
  if (mode == 0) {
    float th = mix(0.6, 0.98, u.p0.y);
    return vec4(s.rgb * smoothstep(th, th + 0.08, l), s.a);
  }
  if (mode == 1) return vec4(s.rgb * smoothstep(0.45, 0.95, l), s.a);
  if (mode == 2) return vec4(s.rgb * smoothstep(0.8, 1.0, l), s.a);
  float g = smoothstep(0.75, 1.0, l);
  return vec4(g, g, g, 1.0);
}

#if defined(STEP_ROWS)
BOX_ROWS_MAIN(bright)
#elif defined(BRIGHT_DOWN)
STEP_MAIN(bright, true)
#else
STEP_MAIN(bright, false)
#endif
