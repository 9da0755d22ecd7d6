// "skin_shrink": after the text of "skin_take" or "skin_core", that pass's
// output (SKIN_STEP, take or core) shrunk for a blur on the reduced road as
// "blur_down" shrinks a picture: a margin of p0.y texels on each side, each
// texel the mean of the f x f (p0.x) pixels around its centre, p0.zw source
// pixels a texel apart, the picture's edge pixels repeating outside it.
// SKIN_SHRINK_CROP instead: such a shrunk copy (t_src) without its margin.
// Alone (no SKIN_STEP) it shrinks the source as it is.
#ifndef SKIN_STEP
vec4 as_is(vec4 s, vec2 uv) { return s; }
#define SKIN_STEP as_is
#endif
#ifdef SKIN_SHRINK_CROP
vec4 fs_main(VsOut v) { return texelFetch(t_src, ivec2(v.pos.xy) + int(u.p0.y), 0); }
#else
vec4 fs_main(VsOut v) {
  ivec2 size = textureSize(t_src, 0);
  ivec2 hi = size - 1;
  int f = int(u.p0.x);
  vec2 at = (floor(v.pos.xy) - u.p0.y + 0.5) * u.p0.zw;
  ivec2 p0 = ivec2(floor(at - 0.5 * float(f) + 0.5));
  vec4 sum = vec4(0.0);
  for (int y = 0; y < f; ++y) {
    int py = clamp(p0.y + y, 0, hi.y);
    for (int x = 0; x < f; ++x) {
      ivec2 p = ivec2(clamp(p0.x + x, 0, hi.x), py);
      sum += SKIN_STEP(texelFetch(t_src, p, 0), (vec2(p) + 0.5) / vec2(size));
    }
  }
  return sum / float(f * f);
}
#endif
