// "blur_down": the source shrunk for a blur on the reduced road, with a
// margin of p0.y texels on each side; each texel is the mean of the f x f
// source pixels (p0.x = f) around its centre, p0.zw source pixels a texel
// apart, the picture's edge pixels repeating outside it.
// BLUR_PAIRS: the mean of the pixels' guided-filter moments instead, those
// of rows 2y and 2y + 1 one above the other in one texel, p1.x the number
// of rows with their margins.
vec2 moments(vec3 c) {
  float l = enc1(luma(max(c, vec3(0.0))));
  return vec2(l, l * l);
}

// The mean around the centre of reduced texel t, margins counted.
vec4 mean_at(ivec2 t) {
  ivec2 size = textureSize(t_src, 0);
  ivec2 hi = size - 1;
  int f = int(u.p0.x);
  vec2 at = (vec2(t) - u.p0.y + 0.5) * u.p0.zw;
  ivec2 p0 = ivec2(floor(at - 0.5 * float(f) + 0.5));
  vec4 sum = vec4(0.0);
  for (int y = 0; y < f; ++y) {
    int py = clamp(p0.y + y, 0, hi.y);
    for (int x = 0; x < f; ++x) {
      vec4 c = texelFetch(t_src, ivec2(clamp(p0.x + x, 0, hi.x), py), 0);
#ifdef BLUR_PAIRS
      sum += vec4(moments(c.rgb), 0.0, 1.0);
#else
      sum += c;
#endif
    }
  }
  return sum / float(f * f);
}

vec4 fs_main(VsOut v) {
  ivec2 t = ivec2(v.pos.xy);
#ifdef BLUR_PAIRS
  int last = int(u.p1.x) - 1;
  return vec4(mean_at(ivec2(t.x, 2 * t.y)).xy, mean_at(ivec2(t.x, min(2 * t.y + 1, last))).xy);
#else
  return mean_at(t);
#endif
}
