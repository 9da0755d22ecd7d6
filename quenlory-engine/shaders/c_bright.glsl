// "c_bright": the bright parts of the picture; p0 = (mode, value).
// BRIGHT_DOWN: those of the picture shrunk for a wide blur, each texel the
// mean of the f x f pixels around its centre (BOX_MEAN), as "blur_down"
// without a margin; with STEP_ROWS as well, the rows' half of it
// (BOX_ROWS_MAIN). BRIGHT_DOWN_MODE m: BRIGHT_DOWN with mode m compiled in.
#ifdef BRIGHT_DOWN_MODE
#define BRIGHT_DOWN 1
vec4 bright(vec4 s, vec2 uv) { return bright_of(s, float(BRIGHT_DOWN_MODE), u.p0.y); }
#else
vec4 bright(vec4 s, vec2 uv) { return bright_of(s, u.p0.x, u.p0.y); }
#endif

#if defined(STEP_ROWS)
BOX_ROWS_MAIN(bright)
#elif defined(BRIGHT_DOWN)
STEP_MAIN(bright, true)
#else
STEP_MAIN(bright, false)
#endif
