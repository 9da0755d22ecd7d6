// "box_down": one direction of a box shrink. Each texel is the mean of the
// p0.x source pixels along the direction (BOX_ACROSS: the row, else the
// column) around the one it stands for, p0.y source pixels a texel apart,
// after a margin of p0.z texels; the picture's edge pixels repeat outside it.
// BOX_BRIGHT (with BOX_ACROSS): of the source's bright parts, as "c_bright"
// keeps them with p1 = (mode, value). BOX_LIGHT_WIDE (with BOX_ACROSS): of
// the colour without its highlights, as "light_wide" makes it.
#if defined(BOX_BRIGHT)
#define BOX_STEP(c) bright_of(c, u.p1.x, u.p1.y)
#elif defined(BOX_LIGHT_WIDE)
#define BOX_STEP(c) light_wide_of((c).rgb)
#else
#define BOX_STEP(c) (c)
#endif

vec4 fs_main(VsOut v) {
  ivec2 t = ivec2(v.pos.xy);
  ivec2 hi = textureSize(t_src, 0) - 1;
  int f = int(u.p0.x);
#ifdef BOX_ACROSS
  int first = int(floor((float(t.x) - u.p0.z + 0.5) * u.p0.y - 0.5 * float(f) + 0.5));
#else
  int first = int(floor((float(t.y) - u.p0.z + 0.5) * u.p0.y - 0.5 * float(f) + 0.5));
#endif
  vec4 sum = vec4(0.0);
  for (int i = 0; i < f; ++i) {
#ifdef BOX_ACROSS
    sum += BOX_STEP(texelFetch(t_src, ivec2(clamp(first + i, 0, hi.x), t.y), 0));
#else
    sum += texelFetch(t_src, ivec2(t.x, clamp(first + i, 0, hi.y)), 0);
#endif
  }
  return sum / float(f);
}
