// "blur_down": the source shrunk for a blur on the reduced road, with a
// margin of p0.y texels on each side; each texel is the mean of the f x f
// source pixels (p0.x = f) around its centre, p0.zw source pixels a texel
// apart, the picture's edge pixels repeating outside it.
// BLUR_PAIRS: the mean of the pixels' guided-filter moments instead, those
// of rows 2y and 2y + 1 one above the other in one texel, p1.x the number
// of rows with their margins.
// BLUR_LUMA4 (with BLUR_PAIRS): the same moments from the encoded luma kept
// four rows a texel (t_src, "sm_prep" SM_LUMA4), p1.z the picture's height.
// BLUR_GUIDE: the mean of the guided map filter's moments (l, m, l², l·m) of
// the picture's encoded luma l and the map m (t_aux1, sampled at the pixel).
// BLUR_FIT: the mean of that filter's coefficients (a, b) from its blurred
// moments (t_aux1, sampled at the pixel), eps = p1.y; t_src the picture.
// BLUR_PICTURE (with BLUR_LUMA4 and SHRINK_F): t_src is the picture
// itself, of which the shrink makes that luma as "sm_prep" keeps it.
// SHRINK_F, f as a constant, lets the loops unroll: the shrink from the
// luma then reads as many texels for every pixel (those outside its rows
// weigh nothing); the sums are the same.
vec2 moments(vec3 c) {
  float l = enc1(luma(max(c, vec3(0.0))));
  return vec2(l, l * l);
}

// What the shrink averages at source pixel p.
vec4 pixel(ivec2 p, ivec2 size) {
#if defined(BLUR_GUIDE)
  float l = moments(texelFetch(t_src, p, 0).rgb).x;
  float m = texture(t_aux1, (vec2(p) + 0.5) / vec2(size)).r;
  return vec4(l, m, l * l, l * m);
#elif defined(BLUR_FIT)
  vec4 m = texture(t_aux1, (vec2(p) + 0.5) / vec2(size));
  float a = (m.w - m.x * m.y) / (max(m.z - m.x * m.x, 0.0) + u.p1.y);
  return vec4(a, m.y - a * m.x, 0.0, 1.0);
#elif defined(BLUR_PAIRS)
  return vec4(moments(texelFetch(t_src, p, 0).rgb), 0.0, 1.0);
#else
  return texelFetch(t_src, p, 0);
#endif
}

// The mean around the centre of reduced texel t, margins counted.
vec4 mean_at(ivec2 t) {
  ivec2 size = textureSize(t_src, 0);
  ivec2 hi = size - 1;
#ifdef SHRINK_F
  const int f = SHRINK_F;
#else
  int f = int(u.p0.x);
#endif
  vec2 at = (vec2(t) - u.p0.y + 0.5) * u.p0.zw;
  ivec2 p0 = ivec2(floor(at - 0.5 * float(f) + 0.5));
  vec4 sum = vec4(0.0);
  for (int y = 0; y < f; ++y) {
    int py = clamp(p0.y + y, 0, hi.y);
    for (int x = 0; x < f; ++x) sum += pixel(ivec2(clamp(p0.x + x, 0, hi.x), py), size);
  }
  return sum / float(f * f);
}

#ifdef BLUR_LUMA4
// The weight of picture row r in the mean of rows lo ... lo + f - 1, those
// outside the picture taken as its edge rows: a and b are lo and lo + f - 1
// clamped to it, and the edge rows of the range count the rows past them.
float row_weight(int r, int lo, int f, int a, int b) {
  if (r < a || r > b) return 0.0;
  return 1.0 + float(r == a ? a - lo : 0) + float(r == b ? lo + f - 1 - b : 0);
}

// The moments of reduced rows 2t.y and 2t.y + 1 (the second no further than
// row `last`), each texel of four picture rows read once for both.
vec4 pair_means(ivec2 t, int last) {
#ifdef SHRINK_F
  const int f = SHRINK_F;
#else
  int f = int(u.p0.x);
#endif
  int hy = int(u.p1.z) - 1;
  int hx = textureSize(t_src, 0).x - 1;
  vec2 at = (vec2(t.x, 2 * t.y) - u.p0.y + 0.5) * u.p0.zw;
  ivec2 p0 = ivec2(floor(at - 0.5 * float(f) + 0.5));
  float at2 = (float(min(2 * t.y + 1, last)) - u.p0.y + 0.5) * u.p0.w;
  int lo1 = p0.y, lo2 = int(floor(at2 - 0.5 * float(f) + 0.5));
  int a1 = clamp(lo1, 0, hy), b1 = clamp(lo1 + f - 1, 0, hy);
  int a2 = clamp(lo2, 0, hy), b2 = clamp(lo2 + f - 1, 0, hy);
  int first = min(a1, a2) >> 2;
#ifdef SHRINK_F
  // Both rows' ranges, at most 2f + 1 rows end to end while p0.w is at most
  // f (a reduced size rounded up), lie in these texels.
  const int reads = ((2 * f + 3) >> 2) + 1;
#else
  int reads = (max(b1, b2) >> 2) - first + 1;
#endif
  int tlast = hy >> 2;
#ifdef BLUR_PICTURE
  // Only the 2f rows from the first weighed are read, each row's columns
  // summed as the texels' would be; the other rows weigh nothing.
  float r1[2 * f], r2[2 * f];
  for (int k = 0; k < 2 * f; ++k) {
    r1[k] = 0.0;
    r2[k] = 0.0;
    int py = min(min(a1, a2) + k, hy);
    for (int x = 0; x < f; ++x) {
      vec3 c = texelFetch(t_src, ivec2(clamp(p0.x + x, 0, hx), py), 0).rgb;
      float q = half_kept(vec4(enc1(luma(max(c, vec3(0.0)))))).x;
      r1[k] += q;
      r2[k] += q * q;
    }
  }
  // Where the first row weighed lies in its texel.
  int skip = min(a1, a2) - 4 * first;
#endif
  // Each texel row's columns summed first, then weighed row by row: the
  // weights depend on the row alone.
  vec4 sum = vec4(0.0);
  for (int i = 0; i < reads; ++i) {
    int tr = first + i;
    vec4 s1 = vec4(0.0), s2 = vec4(0.0);
#ifdef BLUR_PICTURE
    for (int c = 0; c < 4; ++c)
      for (int o = 0; o < 4; ++o) {
        int k = 4 * i + c - o;
        if (k >= 0 && k < 2 * f && skip == o) {
          s1[c] = r1[k];
          s2[c] = r2[k];
        }
      }
#else
    for (int x = 0; x < f; ++x) {
      vec4 q = texelFetch(t_src, ivec2(clamp(p0.x + x, 0, hx), min(tr, tlast)), 0);
      s1 += q;
      s2 += q * q;
    }
#endif
    vec4 w1, w2;
    for (int c = 0; c < 4; ++c) {
      w1[c] = row_weight(4 * tr + c, lo1, f, a1, b1);
      w2[c] = row_weight(4 * tr + c, lo2, f, a2, b2);
    }
    sum += vec4(dot(w1, s1), dot(w1, s2), dot(w2, s1), dot(w2, s2));
  }
  return sum / float(f * f);
}
#endif

vec4 fs_main(VsOut v) {
  ivec2 t = ivec2(v.pos.xy);
#if defined(BLUR_LUMA4)
  return pair_means(t, int(u.p1.x) - 1);
#elif defined(BLUR_PAIRS)
  int last = int(u.p1.x) - 1;
  return vec4(mean_at(ivec2(t.x, 2 * t.y)).xy, mean_at(ivec2(t.x, min(2 * t.y + 1, last))).xy);
#else
  return mean_at(t);
#endif
}
