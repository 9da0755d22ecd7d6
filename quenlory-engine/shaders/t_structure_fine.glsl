// "t_structure_fine": structure's finest band on the full-size road, three
// steps sharing one whole-texel Gaussian: p0.x (FINE_MOMENTS, FINE_BAND) or
// p0.z = sigma, KERNEL_RF = ceil(2.4 sigma) its reach, clamped to the edge;
// u.size the picture's size. Every weight's place is known when compiled.
//
// FINE_MOMENTS: the moments (l, l²) blurred down the columns, as "sm_down4"
// gives them: from the encoded luma kept four rows a texel (t_src, "sm_prep"
// SM_LUMA4) into pairs one above the other, texel (x, y) holding rows 2y and
// 2y + 1 (the last row again past an odd end). Rows 2y and 2y + 1 of y = 2k
// and of y = 2k + 1 reach into the same texels from texel k on, the weights
// differing by the parity of y alone, which picks one of two.
//
// Without a switch: both horizontal blurs in one pass, from those moments
// into both rows' coefficients (a, b), blurred across, in the same layout.
// Each coefficient the second blur reads is made here from the moments the
// first would have read, so nothing between them is rounded to a target;
// p0.w = eps.
//
// FINE_PACKED: the same steps four rows a texel, each row's pair of values
// packed in one float (pack2) as a half-float target keeps them, the
// picture's encoded luma kept as full floats:
// - with FINE_LUMAS (two targets): from the picture (t_src), the encoded
//   luma four rows a texel as "sm_prep" SM_LUMA4 gives it (c[0]) and the
//   linear luma so (c[1]); rows past the picture's end hold the last row's
//   values again.
// - with FINE_MOMENTS: from that encoded luma (t_src), the moments blurred
//   down the columns. Each read serves the four rows in its reach.
// - alone (two targets): both horizontal blurs from those moments (t_src),
//   as above, two columns a fragment: column 2x in texel x of the first
//   target, column 2x + 1 in the second, the coefficients between the blurs
//   made once for both.
// - with FINE_BAND: the band itself, four rows a texel: those coefficients
//   (even columns t_src, odd ones t_aux1) blurred down and applied to the
//   encoded luma (t_aux2): texel (x, y) holds the band at rows 4y ...
//   4y + 3, of no use past the picture's end. Each read of four rows serves
//   all four.
// - with FINE_BAND and FINE_RING (two targets): structure's new luma
//   itself, four rows a texel, decoded, two columns a fragment as the
//   coefficients come: column 2x in texel x of the first target, 2x + 1 in
//   the second. The band with the wide bands' coefficients (t_aux3, sampled
//   by uv: "t_structure" BAND3_IN_BAND2) and the range of its ring of 8
//   bilinear samples at radius p0.y around each row, from the linear luma
//   (t_aux2) and the encoded one (t_aux4), at the sliders p1.xyz; the text follows
//   "t_structure"'s STRUCT_CHANGE_ONLY. RING_C0, RING_C1, RING_D0 and
//   RING_D1 are floor(r), floor(-r), floor(a) and floor(-a), a being
//   r cos(pi / 4).

// The plain body takes the shortest reach the finest band has.
#ifndef KERNEL_RF
#define KERNEL_RF 3
#endif
const int rf = KERNEL_RF;

// The weights from the centre out, one after another as the blur passes make
// them, and their sum over both sides.
void kernel_weights(float sigma_in, out float w[rf + 1], out float wsum) {
  float sigma = max(sigma_in, 0.5);
  float q = exp(-0.5 / (sigma * sigma));
  float q2 = q * q;
  w[0] = 1.0;
  wsum = 1.0;
  float k = q, kr = q * q2;
  for (int d = 1; d <= rf; ++d) {
    w[d] = k;
    wsum += 2.0 * k;
    k *= kr;
    kr *= q2;
  }
}

// A pair rounded toward zero to half floats, as half-float targets keep
// values (normal halves keep the float's upper 10 mantissa bits, the others
// whole steps of 2^-24), packed in one float.
float half_pack(vec2 v) {
  vec2 normal = uintBitsToFloat(floatBitsToUint(v) & 0xffffe000u);
  vec2 small = trunc(v * 16777216.0) / 16777216.0;
  return pack2(mix(small, normal, greaterThanEqual(abs(v), vec2(6.103515625e-05))));
}

#if defined(FINE_PACKED) && defined(FINE_LUMAS)
void fs_main(VsOut v, out vec4 c[2]) {
  ivec2 o = ivec2(v.pos.xy);
  int last = int(u.size.y) - 1;
  for (int k = 0; k < 4; ++k) {
    float y = luma(max(texelFetch(t_src, ivec2(o.x, min(4 * o.y + k, last)), 0).rgb, vec3(0.0)));
    c[0][k] = enc1(y);
    c[1][k] = y;
  }
}
#elif defined(FINE_PACKED) && defined(FINE_MOMENTS)
vec4 fs_main(VsOut v) {
  ivec2 o = ivec2(v.pos.xy);
  int last = int(u.size.y) - 1, tlast = last >> 2;
  float w[rf + 1];
  float wsum;
  kernel_weights(u.p0.x, w, wsum);
  // Rows 4y - rf ... 4y + 3 + rf, clamped to the picture, from texels
  // y + first on: past the top the first row, past the end the last, which
  // the last texel's w holds as do its rows past the end.
  const int first = (-rf) >> 2;
  const int reads = ((3 + rf) >> 2) - first + 1;
  vec4 t[reads];
  for (int i = 0; i < reads; ++i) {
    int r = o.y + first + i;
    vec4 p = texelFetch(t_src, ivec2(o.x, clamp(r, 0, tlast)), 0);
    t[i] = r < 0 ? vec4(p.x) : r > tlast ? vec4(p.w) : p;
  }
  float l[4 + 2 * rf];
  for (int i = 0; i < 4 + 2 * rf; ++i) l[i] = t[(i - rf - 4 * first) >> 2][(i - rf) & 3];
  vec2 m = vec2(0.0);
  vec4 c;
  for (int k = 0; k < 4; ++k) {
    // Past the end the last row again.
    if (4 * o.y + k <= last) {
      vec2 sum = vec2(0.0);
      for (int d = -rf; d <= rf; ++d) {
        float x = l[rf + k + d];
        sum += w[d < 0 ? -d : d] * vec2(x, x * x);
      }
      m = sum / wsum;
    }
    c[k] = half_pack(m);
  }
  return c;
}
#elif defined(FINE_MOMENTS)
vec4 fs_main(VsOut v) {
  ivec2 o = ivec2(v.pos.xy);
  int last = int(u.size.y) - 1;
  int tlast = last >> 2;
  bool odd = (o.y & 1) != 0;
  float w[rf + 1];
  float wsum;
  kernel_weights(u.p0.x, w, wsum);
  // Texels from (o.y >> 1) + first on hold rows 4 (o.y >> 1) - rf ... on.
  const int first = (-rf) >> 2;
  const int reads = ((3 + rf) >> 2) - first + 1;
  vec4 sum = vec4(0.0);
  for (int i = 0; i < reads; ++i) {
    int t = (o.y >> 1) + first + i;
    vec4 p = texelFetch(t_src, ivec2(o.x, clamp(t, 0, tlast)), 0);
    for (int c = 0; c < 4; ++c) {
      int row = 4 * t + c;
      float l = row < 0 ? p.x : row > last ? p[last & 3] : p[c];
      vec2 m = vec2(l, l * l);
      for (int h = 0; h < 2; ++h) {
        // The distance to row 2 o.y + h for an even y, and for an odd one.
        int de = 4 * (first + i) + c - h, dd = de - 2;
        float we = abs(de) <= rf ? w[min(abs(de), rf)] : 0.0;
        float wd = abs(dd) <= rf ? w[min(abs(dd), rf)] : 0.0;
        if (h == 0)
          sum.xy += (odd ? wd : we) * m;
        else
          sum.zw += (odd ? wd : we) * m;
      }
    }
  }
  sum /= wsum;
  // Past an odd end the second row is the last one again.
  return 2 * o.y + 1 > last ? sum.xyxy : sum;
}
#elif defined(FINE_BAND)
// Rows 4y - rf ... 4y + 3 + rf, read four a texel from texel y + kFirst on.
const int kFirst = (-rf) >> 2;
const int kReads = ((3 + rf) >> 2) - kFirst + 1;

// The band at rows 4y ... 4y + 3 of one column from its coefficients' texels
// p (rows y + kFirst on, clamped) and its encoded luma l.
vec4 band_of(vec4 p[kReads], int y, vec4 l) {
  int tlast = (int(u.size.y) - 1) >> 2;
  float w[rf + 1];
  float wsum;
  kernel_weights(u.p0.x, w, wsum);
  vec2 sum[4] = vec2[4](vec2(0.0), vec2(0.0), vec2(0.0), vec2(0.0));
  for (int i = 0; i < kReads; ++i) {
    int t = y + kFirst + i;
    for (int h = 0; h < 4; ++h) {
      // Past the edges every row is the edge row: the first texel's first,
      // the last texel's last, which holds the last row again.
      vec2 ab = unpack2(t < 0 ? p[i].x : t > tlast ? p[i].w : p[i][h]);
      for (int c = 0; c < 4; ++c) {
        int d = 4 * (kFirst + i) + h - c;
        if (d >= -rf && d <= rf) sum[c] += w[d < 0 ? -d : d] * ab;
      }
    }
  }
  vec4 band;
  for (int c = 0; c < 4; ++c) {
    vec2 ab = sum[c] / wsum;
    band[c] = max(ab.x * l[c] + ab.y, 0.0);
  }
  return band;
}

// The coefficients' texels of rows y + kFirst on in column x of k.
void band_texels(sampler2D k, ivec2 q, out vec4 p[kReads]) {
  int tlast = (int(u.size.y) - 1) >> 2;
  for (int i = 0; i < kReads; ++i)
    p[i] = texelFetch(k, ivec2(q.x, clamp(q.y + kFirst + i, 0, tlast)), 0);
}

#ifdef FINE_RING
#ifndef RING_C0
#define RING_C0 2
#define RING_C1 -3
#define RING_D0 1
#define RING_D1 -2
#endif
// The linear luma at column 2x + h + dx and row 4y + dy (the fragment's
// pair of columns at 2x, the row's texel at y, h its column in the pair):
// each texel read once however many samples of both columns take it, as
// the same read is made only once. Past the edges every row and column is
// the edge one, as the sampler clamps them: the last texel holds the last
// row again past the end.
int ring_x, ring_y, ring_h;
float at(int dx, int dy) {
  int t = ring_y + (dy >> 2), tlast = (int(u.size.y) - 1) >> 2;
  vec4 p = texelFetch(t_aux2, ivec2(clamp(ring_x + (ring_h + dx), 0, int(u.size.x) - 1),
                                    clamp(t, 0, tlast)), 0);
  if (dy < 0 && t < 0) return p.x;
  if (dy > 3 && t > tlast) return p.w;
  return p[dy & 3];
}
float lerp_x(int bx, int dy, float fx) { return mix(at(bx, dy), at(bx + 1, dy), fx); }
float lerp_y(int dx, int by, float fy) { return mix(at(dx, by), at(dx, by + 1), fy); }
float lerp_xy(int bx, int by, float fx, float fy) {
  return mix(lerp_x(bx, by, fx), lerp_x(bx, by + 1, fx), fy);
}

// The lowest and highest linear luma of row 4y + k and its ring; f holds
// the fractions of the offsets r, -r, a and -a.
vec2 ring_range(int k, vec4 f) {
  float s[8] = float[8](lerp_x(RING_C0, k, f.x), lerp_xy(RING_D0, RING_D0 + k, f.z, f.z),
                        lerp_y(0, RING_C0 + k, f.x), lerp_xy(RING_D1, RING_D0 + k, f.w, f.z),
                        lerp_x(RING_C1, k, f.y), lerp_xy(RING_D1, RING_D1 + k, f.w, f.w),
                        lerp_y(0, RING_C1 + k, f.y), lerp_xy(RING_D0, RING_D1 + k, f.z, f.w));
  float y0 = at(0, k);
  vec2 range = vec2(y0);
  for (int i = 0; i < 8; ++i) range = vec2(min(range.x, s[i]), max(range.y, s[i]));
  return range;
}

layout(binding = 4) uniform sampler2D t_aux4;

// Two columns a fragment: column 2x into the first target, 2x + 1 into the
// second, from the coefficients of even columns (t_src) and odd ones
// (t_aux1) at texel x, and the encoded luma (t_aux4).
void fs_main(VsOut v, out vec4 c[2]) {
  ivec2 p = ivec2(v.pos.xy);
  vec4 k0[kReads], k1[kReads];
  band_texels(t_src, p, k0);
  band_texels(t_aux1, p, k1);
  ring_x = 2 * p.x;
  ring_y = p.y;
  float r = u.p0.y, a = cos(PI / 4.0) * r;
  vec4 f = vec4(r, -r, a, -a) - vec4(RING_C0, RING_C1, RING_D0, RING_D1);
  for (int h = 0; h < 2; ++h) {
    ring_h = h;
    vec4 l = texelFetch(t_aux4, ivec2(min(2 * p.x + h, int(u.size.x) - 1), p.y), 0);
    vec4 fine = h == 0 ? band_of(k0, p.y, l) : band_of(k1, p.y, l);
    // The rows one by one, so that every read's place is known when compiled.
    vec2 range[4] = vec2[4](ring_range(0, f), ring_range(1, f), ring_range(2, f), ring_range(3, f));
    vec4 y;
    for (int k = 0; k < 4; ++k) {
      vec4 wide = texture(t_aux3, (vec2(2 * p.x + h, 4 * p.y + k) + 0.5) * u.size.zw);
      vec3 bands = vec3(fine[k], band(wide.xy, l[k]), band(wide.zw, l[k]));
      // The encoding rises with the luma, so the ring's range is encoded once.
      float lo = enc1(range[k].x), hi = enc1(range[k].y);
      y[k] = dec1(max(l[k] + structure_change(l[k], bands, lo, hi, hi - lo, u.p1.xyz), 0.0));
    }
    c[h] = y;
  }
}
#else
vec4 fs_main(VsOut v) {
  ivec2 o = ivec2(v.pos.xy);
  vec4 p[kReads];
  if ((o.x & 1) == 0)
    band_texels(t_src, ivec2(o.x >> 1, o.y), p);
  else
    band_texels(t_aux1, ivec2(o.x >> 1, o.y), p);
  return band_of(p, o.y, texelFetch(t_aux2, o, 0));
}
#endif
#else
vec2 coef(vec2 m) {
  float var = max(m.y - m.x * m.x, 0.0);
  float a = var / (var + u.p0.w);
  return vec2(a, m.x - a * m.x);
}

// Both rows' coefficients at column x from the moments m of columns
// x - 2 rf ... x + 2 rf, blurred across.
vec4 across(vec4 m[4 * rf + 1], ivec2 p, int hi) {
  float w[rf + 1];
  float wsum;
  kernel_weights(u.p0.z, w, wsum);
  // The coefficients of column x - rf + j, each joining the second blur's
  // sum once made: the right half outward, then the left. Past the
  // picture's edges that blur reads the edge column's, the last made on
  // that side.
#define COEF_AT(c, j)                                                               \
  vec4 c;                                                                           \
  {                                                                                 \
    vec4 s = m[(j) + rf];                                                           \
    for (int o = 1; o <= rf; ++o) s += w[o] * (m[(j) + rf + o] + m[(j) + rf - o]); \
    s /= wsum;                                                                      \
    c = vec4(coef(s.xy), coef(s.zw));                                               \
  }
  COEF_AT(mid, rf)
  vec4 sum = mid, edge = mid;
  for (int j = rf + 1; j <= 2 * rf; ++j) {
    COEF_AT(c, j)
    edge = p.x - rf + j > hi ? edge : c;
    sum += w[j - rf] * edge;
  }
  edge = mid;
  for (int j = rf - 1; j >= 0; --j) {
    COEF_AT(c, j)
    edge = p.x - rf + j < 0 ? edge : c;
    sum += w[rf - j] * edge;
  }
  return sum / wsum;
}

#ifdef FINE_PACKED
// Column x of both rows' coefficients k, made for columns x - rf - side ...
// x + rf + 1 - side, blurred across as above.
vec4 across_of(vec4 k[2 * rf + 2], int side, int x, int hi, float w[rf + 1], float wsum) {
  vec4 mid = k[rf + side];
  vec4 sum = mid, edge = mid;
  for (int j = 1; j <= rf; ++j) {
    edge = x + j > hi ? edge : k[rf + side + j];
    sum += w[j] * edge;
  }
  edge = mid;
  for (int j = 1; j <= rf; ++j) {
    edge = x - j < 0 ? edge : k[rf + side - j];
    sum += w[j] * edge;
  }
  return sum / wsum;
}

// Columns 2x and 2x + 1, from the moments m of columns 2x - 2 rf ...
// 2x + 1 + 2 rf: the coefficients of columns 2x - rf ... 2x + 1 + rf made
// once for both.
void across_two(vec4 m[4 * rf + 2], int x, int hi, out vec4 even, out vec4 odd) {
  float w[rf + 1];
  float wsum;
  kernel_weights(u.p0.z, w, wsum);
  vec4 k[2 * rf + 2];
  for (int j = 0; j < 2 * rf + 2; ++j) {
    vec4 s = m[j + rf];
    for (int o = 1; o <= rf; ++o) s += w[o] * (m[j + rf + o] + m[j + rf - o]);
    s /= wsum;
    k[j] = vec4(coef(s.xy), coef(s.zw));
  }
  even = across_of(k, 0, 2 * x, hi, w, wsum);
  odd = across_of(k, 1, 2 * x + 1, hi, w, wsum);
}

// Even columns into the first target at half the column's index, odd ones
// into the second.
void fs_main(VsOut v, out vec4 c[2]) {
  ivec2 p = ivec2(v.pos.xy);
  int hi = textureSize(t_src, 0).x - 1;
  vec4 m[4 * rf + 2], m2[4 * rf + 2];
  for (int i = 0; i < 4 * rf + 2; ++i) {
    vec4 q = texelFetch(t_src, ivec2(clamp(2 * p.x - 2 * rf + i, 0, hi), p.y), 0);
    m[i] = vec4(unpack2(q.x), unpack2(q.y));
    m2[i] = vec4(unpack2(q.z), unpack2(q.w));
  }
  vec4 k[2], k2[2];
  across_two(m, p.x, hi, k[0], k[1]);
  across_two(m2, p.x, hi, k2[0], k2[1]);
  for (int i = 0; i < 2; ++i)
    c[i] = vec4(half_pack(k[i].xy), half_pack(k[i].zw), half_pack(k2[i].xy), half_pack(k2[i].zw));
}
#else
vec4 fs_main(VsOut v) {
  ivec2 p = ivec2(v.pos.xy);
  int hi = textureSize(t_src, 0).x - 1;
  // Moments of columns x - 2 rf ... x + 2 rf.
  vec4 m[4 * rf + 1];
  for (int i = 0; i <= 4 * rf; ++i)
    m[i] = texelFetch(t_src, ivec2(clamp(p.x - 2 * rf + i, 0, hi), p.y), 0);
  return across(m, p, hi);
}
#endif
#endif
