// "mask_near": where a mask (t_src, sampled by uv on the picture's pixels;
// size = the picture) is anything but 0 near a block of p0.x x p0.x
// pixels: r its largest value within p0.y pixels of the block, g within
// p0.z. Every mask texel that a bilinear sample there may read is counted,
// with one to spare on each side. Across (default) makes the rows' values
// for each block column; MASK_NEAR_DOWN those of the columns of that.
// MASK_NEAR_INVERT: of how far the mask is below 1 instead; MASK_NEAR_COLOUR:
// of its largest colour part.

// The mask texels along one axis read for picture pixels [a, b].
ivec2 texels(int a, int b, float picture, int mask) {
  float k = float(mask) / picture;
  int lo = int(floor((float(a) + 0.5) * k - 0.5)) - 1;
  int hi = int(floor((float(b) + 0.5) * k - 0.5)) + 2;
  return clamp(ivec2(lo, hi), 0, mask - 1);
}

vec4 fs_main(VsOut v) {
  ivec2 t = ivec2(v.pos.xy);
  int block = int(u.p0.x), near = int(u.p0.y), far = int(u.p0.z);
#ifdef MASK_NEAR_DOWN
  int at = t.y, axis = 1;
#else
  int at = t.x, axis = 0;
#endif
  int n = textureSize(t_src, 0)[axis];
  float picture = u.size[axis];
  int first = at * block, last = first + block - 1;
  ivec2 inner = texels(first - near, last + near, picture, n);
  ivec2 outer = texels(first - far, last + far, picture, n);
  float r = 0.0, g = 0.0;
  for (int i = outer.x; i <= outer.y; ++i) {
#ifdef MASK_NEAR_DOWN
    vec4 m = abs(texelFetch(t_src, ivec2(t.x, i), 0));
    if (i >= inner.x && i <= inner.y) r = max(r, m.r);
    g = max(g, m.g);
#else
#if defined(MASK_NEAR_INVERT)
    float m = max(1.0 - texelFetch(t_src, ivec2(i, t.y), 0).r, 0.0);
#elif defined(MASK_NEAR_COLOUR)
    vec3 a = abs(texelFetch(t_src, ivec2(i, t.y), 0).rgb);
    float m = max(max(a.r, a.g), a.b);
#else
    float m = abs(texelFetch(t_src, ivec2(i, t.y), 0).r);
#endif
    if (i >= inner.x && i <= inner.y) r = max(r, m);
    g = max(g, m);
#endif
  }
  return vec4(r, g, 0.0, 1.0);
}
