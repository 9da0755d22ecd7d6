// "t_structure_shrink": the moments of the encoded luma kept four rows a
// texel (t_src, "t_structure_fine" FINE_MOMENTS c[0]) shrunk for structure's
// wide bands on the reduced road, as "blur_down" BLUR_PAIRS BLUR_LUMA4 gives
// them (the same uniforms, layout and sums): each texel row's weights worked
// out once for all SHRINK_F columns of the block, four rows at a time.
#ifndef SHRINK_F
#define SHRINK_F 3
#endif
const int f = SHRINK_F;

// The weights of rows 4t ... 4t + 3 in the mean of rows lo ... lo + f - 1,
// those outside the picture taken as its edge rows: a and b are lo and
// lo + f - 1 clamped to it, and the edge rows of the range count the rows
// past them.
vec4 row_weights(int t, int lo, int a, int b) {
  ivec4 r = ivec4(4 * t) + ivec4(0, 1, 2, 3);
  vec4 inside = vec4(greaterThanEqual(r, ivec4(a))) * vec4(lessThanEqual(r, ivec4(b)));
  return inside * (1.0 + vec4(equal(r, ivec4(a))) * float(a - lo) +
                   vec4(equal(r, ivec4(b))) * float(lo + f - 1 - b));
}

vec4 fs_main(VsOut v) {
  ivec2 t = ivec2(v.pos.xy);
  int last = int(u.p1.x) - 1;
  int hy = int(u.p1.z) - 1;
  int hx = textureSize(t_src, 0).x - 1;
  vec2 at = (vec2(t.x, 2 * t.y) - u.p0.y + 0.5) * u.p0.zw;
  ivec2 p0 = ivec2(floor(at - 0.5 * float(f) + 0.5));
  float at2 = (float(min(2 * t.y + 1, last)) - u.p0.y + 0.5) * u.p0.w;
  int lo1 = p0.y, lo2 = int(floor(at2 - 0.5 * float(f) + 0.5));
  int a1 = clamp(lo1, 0, hy), b1 = clamp(lo1 + f - 1, 0, hy);
  int a2 = clamp(lo2, 0, hy), b2 = clamp(lo2 + f - 1, 0, hy);
  int first = min(a1, a2) >> 2;
  // Both rows' ranges, at most 2f + 1 rows end to end while p0.w is at most
  // f (a reduced size rounded up), lie in these texels.
  const int reads = ((2 * f + 3) >> 2) + 1;
  int tlast = hy >> 2;
  vec4 w1[reads], w2[reads];
  for (int i = 0; i < reads; ++i) {
    w1[i] = row_weights(first + i, lo1, a1, b1);
    w2[i] = row_weights(first + i, lo2, a2, b2);
  }
  // Summed in the order "blur_down" sums them.
  vec4 sum = vec4(0.0);
  for (int x = 0; x < f; ++x) {
    int px = clamp(p0.x + x, 0, hx);
    for (int i = 0; i < reads; ++i) {
      vec4 q = texelFetch(t_src, ivec2(px, min(first + i, tlast)), 0);
      for (int c = 0; c < 4; ++c) {
        vec2 m = vec2(q[c], q[c] * q[c]);
        sum += vec4(w1[i][c] * m, w2[i][c] * m);
      }
    }
  }
  return sum / float(f * f);
}
