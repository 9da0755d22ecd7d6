// "luma_down4": the picture's luma blurred down its columns (the luma of the
// blurred colour, which a reader clamps at 0 as it would the colour's) and
// kept four rows a texel: texel (x, y) holds rows 4y ... 4y + 3
// in xyzw, so that a blur across it serves four rows with each read and a
// pass reads a pixel's blurred luma with one. p0.x = sigma, the whole-texel
// Gaussian of ceil(2.4 sigma) rows a side, clamped to the edge; u.size the
// picture's size. KERNEL_RF, the reach as a constant, makes every weight's
// place known when compiled, so that the loop unrolls.
// LUMA_ROWS: instead, the plain luma (of the colour clamped at 0) of rows
// 4y - 4 ... 4y - 1, clamped to the picture: one texel row of edge rows
// above the picture and at least one below, so that readers reaching up to
// four rows past a texel's own need no clamping. u.size the picture's size.
// LUMA_FROM_ROWS (with KERNEL_RF at most 4): the blur down from those rows
// (t_src), three reads a texel.
// LUMA_RING (with LUMA_FROM_ROWS): also, into a second target, the lowest
// and highest encoded luma of each pixel's ring of 8 bilinear samples at
// radius 1.5 and the pixel itself, less the pixel's own encoded luma, as
// the halves of one float (pack2) for each of the four rows.
#if defined(LUMA_ROWS)
vec4 fs_main(VsOut v) {
  ivec2 o = ivec2(v.pos.xy);
  int last = int(u.size.y) - 1;
  vec4 l;
  for (int i = 0; i < 4; ++i)
    l[i] = luma(max(texelFetch(t_src, ivec2(o.x, clamp(4 * o.y - 4 + i, 0, last)), 0).rgb,
                    vec3(0.0)));
  return l;
}
#else
#ifdef LUMA_RING
// Rows m - 2 ... m + 2 of one column: r.xyzw, then e.
struct Column {
  vec4 r;
  float e;
};

// The lowest and highest luma of a ring of 8 bilinear samples at radius 1.5
// around the centre of the 5 x 5 pixels and of that pixel.
vec2 ring_range(Column c[5]) {
  // 1.5 cos(pi / 4) is 1.06066: a diagonal sample lies 0.06066 past the
  // pixel one along.
  const float f = 0.06066017;
  float s[8];
  s[0] = 0.5 * (c[3].r.z + c[4].r.z);
  s[1] = mix(mix(c[3].r.w, c[4].r.w, f), mix(c[3].e, c[4].e, f), f);
  s[2] = 0.5 * (c[2].r.w + c[2].e);
  s[3] = mix(mix(c[1].r.w, c[0].r.w, f), mix(c[1].e, c[0].e, f), f);
  s[4] = 0.5 * (c[1].r.z + c[0].r.z);
  s[5] = mix(mix(c[1].r.y, c[0].r.y, f), mix(c[1].r.x, c[0].r.x, f), f);
  s[6] = 0.5 * (c[2].r.y + c[2].r.x);
  s[7] = mix(mix(c[3].r.y, c[4].r.y, f), mix(c[3].r.x, c[4].r.x, f), f);
  vec2 range = vec2(c[2].r.z);
  for (int k = 0; k < 8; ++k) range = vec2(min(range.x, s[k]), max(range.y, s[k]));
  return range;
}

// The range, encoded less the pixel's own encoded luma, of row j (0 ... 3)
// of texel y, from texels y, y + 1 and y + 2 of the luma rows of columns
// x - 2 ... x + 2 (rows 4y - 4 ... 4y + 7).
float packed_range(vec4 a[5], vec4 b[5], vec4 c[5], const int j) {
  Column w[5];
  for (int i = 0; i < 5; ++i)
    w[i] = j == 0   ? Column(vec4(a[i].zw, b[i].xy), b[i].z)
           : j == 1 ? Column(vec4(a[i].w, b[i].xyz), b[i].w)
           : j == 2 ? Column(b[i], c[i].x)
                    : Column(vec4(b[i].yzw, c[i].x), c[i].y);
  // The encoding rises with the luma, so the range is encoded once.
  vec2 range = ring_range(w);
  float l0 = enc1(w[2].r.z);
  return pack2(vec2(enc1(range.x), enc1(range.y)) - l0);
}
#endif

vec4 blur_down(ivec2 o) {
  int last = int(u.size.y) - 1;
  float sigma = max(u.p0.x, 0.5);
#ifdef KERNEL_RF
  const int rf = KERNEL_RF;
#else
  int rf = int(ceil(2.4 * sigma));
#endif
  int first = 4 * o.y - rf;
  // Distances from the four rows to the first row read, and the weights
  // on from there: k(d + 1) = k(d) q^(2d + 1).
  vec4 d = vec4(float(-rf)) - vec4(0.0, 1.0, 2.0, 3.0);
  float s2 = sigma * sigma;
  vec4 k = exp(-0.5 * d * d / s2);
  vec4 kr = exp(-0.5 * (2.0 * d + 1.0) / s2);
  float q2 = exp(-1.0 / s2);
  float rff = float(rf);
  vec4 sum = vec4(0.0), wsum = vec4(0.0);
#ifdef LUMA_FROM_ROWS
  // Rows 4y - 4 ... 4y + 7.
  float rows[12];
  for (int g = 0; g < 3; ++g) {
    vec4 t = texelFetch(t_src, ivec2(o.x, o.y + g), 0);
    for (int i = 0; i < 4; ++i) rows[4 * g + i] = t[i];
  }
#endif
  for (int i = 0; i < 2 * rf + 4; ++i) {
#ifdef LUMA_FROM_ROWS
    float y = rows[4 - rf + i];
#else
    int r = first + i;
    float y = luma(texelFetch(t_src, ivec2(o.x, clamp(r, 0, last)), 0).rgb);
#endif
    vec4 w = mix(vec4(0.0), k, lessThanEqual(abs(d), vec4(rff)));
    sum += w * y;
    wsum += w;
    d += 1.0;
    k *= kr;
    kr *= q2;
  }
  return sum / wsum;
}

#ifdef LUMA_RING
void fs_main(VsOut v, out vec4 c[2]) {
  ivec2 o = ivec2(v.pos.xy);
  c[0] = blur_down(o);
  vec4 ra[5], rb[5], rc[5];
  for (int i = 0; i < 5; ++i) {
    int x = clamp(o.x + i - 2, 0, int(u.size.x) - 1);
    ra[i] = texelFetch(t_src, ivec2(x, o.y), 0);
    rb[i] = texelFetch(t_src, ivec2(x, o.y + 1), 0);
    rc[i] = texelFetch(t_src, ivec2(x, o.y + 2), 0);
  }
  c[1] = vec4(packed_range(ra, rb, rc, 0), packed_range(ra, rb, rc, 1),
              packed_range(ra, rb, rc, 2), packed_range(ra, rb, rc, 3));
}
#else
vec4 fs_main(VsOut v) { return blur_down(ivec2(v.pos.xy)); }
#endif
#endif
