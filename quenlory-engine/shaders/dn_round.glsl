// "dn_round": one edge-stopping round over 5 x 5 Lab taps spread by p0.x
// pixels; p0 = (step, luma, chroma, round weight). The colour weight falls
// with the luminance difference too. DN_WHOLE: the step is a whole number of
// texels, so every tap is a texel, read directly and clamped to the edge as
// the sampler does.
// DN_QUADS: the Lab in eight columns a fragment, as "dn_in" lays it out in
// four targets (source and aux1 to aux3), in and out (p1 = (picture width,
// edge texels)), the step DN_STEP (1 to 4) texels: the eight columns of a
// fragment are worked out together from the texels their taps share.
// DN_QUADS_OUT: a round read as above whose output is laid out so (p1 as
// DN_QUADS's). DN_LAST with either: the output laid out as "t_denoise"
// reads it.
#ifndef DN_STEP
#define DN_STEP 1
#endif

// The weights as powers of two: exp(x) = exp2(x log2(e)).
const float LOG2E = 1.4426950409;
// kl and kc: the luma and colour weights' scales of this round.
#define DN_SCALES                                                                 \
  float sl = max((0.02 + 0.14 * pow(max(u.p0.y, 0.0), 1.2)) * u.p0.w, 1e-4);      \
  float sc = max((0.014 + 0.065 * u.p0.z) * u.p0.w, 1e-4);                        \
  float kl = LOG2E / (sl * sl), kc = LOG2E / (sc * sc);
// Tap t at (i, j) of the centre s into the sums; the centre tap weighs 1 in
// both, so they start at it.
#define DN_SUMS(s, ls, lw, cs, cw) \
  float ls = s.x, lw = 1.0, cw = 1.0; \
  vec2 cs = s.yz;
// The weights wl and wc of tap t at (i, j) of the centre s.
#define DN_WEIGHTS(t, s, i, j, wl, wc)                \
  {                                                   \
    float g = -float(i * i + j * j) * (0.25 * LOG2E); \
    float dl = t.x - s.x;                             \
    float d2 = dl * dl;                               \
    DN_LUMA_W(g, d2, wl)                              \
    DN_CHROMA_W(t, s, g, d2, wc)                      \
  }
// DN_NO_LUMA, DN_NO_CHROMA: the luma or colour sums left out where the
// result does not use them (p0.y or p0.z not above 0).
#ifdef DN_NO_LUMA
#define DN_LUMA_W(g, d2, wl)
#define DN_LUMA_TO(t, wl, ls, lw)
#else
#define DN_LUMA_W(g, d2, wl) wl = exp2(g - d2 * kl);
#define DN_LUMA_TO(t, wl, ls, lw) \
  ls += wl * t.x;                 \
  lw += wl;
#endif
#ifdef DN_NO_CHROMA
#define DN_CHROMA_W(t, s, g, d2, wc)
#define DN_CHROMA_TO(t, wc, cs, cw)
#else
#define DN_CHROMA_W(t, s, g, d2, wc)                         \
  {                                                          \
    vec2 dc = t.yz - s.yz;                                   \
    wc = exp2(g - d2 * (40.0 * LOG2E) - dot(dc, dc) * kc);   \
  }
#define DN_CHROMA_TO(t, wc, cs, cw) \
  cs += wc * t.yz;                  \
  cw += wc;
#endif
#define DN_ADD_TO(t, s, i, j, ls, lw, cs, cw) \
  {                                           \
    float wl = 0.0, wc = 0.0;                 \
    DN_WEIGHTS(t, s, i, j, wl, wc)            \
    DN_LUMA_TO(t, wl, ls, lw)                 \
    DN_CHROMA_TO(t, wc, cs, cw)               \
  }
// dn_write (the layout's texels) come from "dn_in"'s text, put
// in front of this one for DN_QUADS and DN_QUADS_OUT.
// The filtered Lab of the sums.
#define DN_RESULT(s, ls, lw, cs, cw) \
  vec3(DN_LUMA > 0.0 ? ls / max(lw, 1e-20) : s.x, DN_CHROMA > 0.0 ? cs / max(cw, 1e-20) : s.yz)
#define DN_LUMA u.p0.y
#define DN_CHROMA u.p0.z

#ifdef DN_QUADS
// What comes from the uniforms alone is worked out once, in the vertex stage:
// dn_k = (kl, kc, luma, chroma), dn_at = p1.xy.
#ifdef QUENLORY_VERTEX
flat out vec4 dn_k;
flat out vec2 dn_at;
void round_constants() {
  DN_SCALES
  dn_k = vec4(kl, kc, u.p0.y, u.p0.z);
  dn_at = u.p1.xy;
}
#define QUENLORY_VERTEX_EXTRA round_constants
#else
flat in vec4 dn_k;
flat in vec2 dn_at;
#endif
#undef DN_LUMA
#undef DN_CHROMA
#define DN_LUMA dn_k.z
#define DN_CHROMA dn_k.w
// Both columns of a texel: the first in x, the second in y.
struct DnPair {
  vec2 L, a, b;
};
DnPair dn_pair(sampler2D t_half, ivec2 q) {
  vec4 t = texelFetch(t_half, q, 0);
  vec2 first = unpack2(t.z), second = unpack2(t.w);
  return DnPair(t.xy, vec2(first.x, second.x), vec2(first.y, second.y));
}
vec3 dn_column(DnPair p, int c) {
  return c == 0 ? vec3(p.L.x, p.a.x, p.b.x) : vec3(p.L.y, p.a.y, p.b.y);
}
// The texels of the fragment's row y before, at and after its own, in the
// order of their columns: r[4 t + 4] is its own in target t.
#define DN_FETCH(o, tex, dk) r[(o) + 4] = dn_pair(tex, ivec2(k + (dk), y));
#define DN_FETCH_GROUP(o, dk) \
  DN_FETCH(o, t_src, dk) DN_FETCH(o + 1, t_aux1, dk) DN_FETCH(o + 2, t_aux2, dk) DN_FETCH(o + 3, t_aux3, dk)
// Every texel a row's taps may fall in; those no tap reads are left out by
// the compiler.
#define DN_FETCH_ROW DN_FETCH_GROUP(-4, -1) DN_FETCH_GROUP(0, 0) DN_FETCH_GROUP(4, 1)
// Tap (i, j) of column P (0 to 7) of the fragment: column offset i * step + P
// from its first column.
#define DN_QUAD_ADD(P, i, j)                                                          \
  {                                                                                   \
    vec3 t = dn_column(r[(((i) * DN_STEP + P) >> 1) + 4], ((i) * DN_STEP + P) & 1); \
    DN_ADD_TO(t, s##P, i, j, ls##P, lw##P, cs##P, cw##P)                             \
  }
#define DN_QUAD_TAPS(P, j)                                                                  \
  DN_QUAD_ADD(P, -2, j) DN_QUAD_ADD(P, -1, j) DN_QUAD_ADD(P, 0, j) DN_QUAD_ADD(P, 1, j) \
  DN_QUAD_ADD(P, 2, j)
// Tap i of column P in the fragment's own row: one that falls on another
// column Q of the fragment weighs what Q's tap back weighs (the same
// differences, negated), worked out once, by the first of the two.
#define DN_MID_ADD(P, i)                                \
  {                                                     \
    const int Q = P + (i) * DN_STEP, at = clamp(Q, 0, 7); \
    vec3 t = dn_column(r[(Q >> 1) + 4], Q & 1);         \
    float wl = 0.0, wc = 0.0;                           \
    if (Q == at && (i) < 0) {                           \
      wl = wlp[at * 8 + P];                             \
      wc = wcp[at * 8 + P];                             \
    } else {                                            \
      DN_WEIGHTS(t, s##P, i, 0, wl, wc)                 \
      if (Q == at) {                                    \
        wlp[P * 8 + at] = wl;                           \
        wcp[P * 8 + at] = wc;                           \
      }                                                 \
    }                                                   \
    DN_LUMA_TO(t, wl, ls##P, lw##P)                     \
    DN_CHROMA_TO(t, wc, cs##P, cw##P)                   \
  }
#define DN_QUAD_MID(P) DN_MID_ADD(P, -2) DN_MID_ADD(P, -1) DN_MID_ADD(P, 1) DN_MID_ADD(P, 2)
#define DN_QUAD_ROW(j)                                                                      \
  {                                                                                         \
    int y = clamp(q.y + (j) * DN_STEP, 0, last_row);                                        \
    DN_FETCH_ROW                                                                            \
    DN_QUAD_TAPS(0, j) DN_QUAD_TAPS(1, j) DN_QUAD_TAPS(2, j) DN_QUAD_TAPS(3, j)             \
    DN_QUAD_TAPS(4, j) DN_QUAD_TAPS(5, j) DN_QUAD_TAPS(6, j) DN_QUAD_TAPS(7, j)             \
  }
#define DN_QUAD_SUMS(P) DN_SUMS(s##P, ls##P, lw##P, cs##P, cw##P)
void fs_main(VsOut v, out vec4 c[DN_TARGETS]) {
  int width = int(dn_at.x), edge = int(dn_at.y), last_row = textureSize(t_src, 0).y - 1;
  ivec2 q = ivec2(v.pos.xy);
  // The texels worked out: edge texels repeat the edge columns.
  int k = clamp(q.x, edge, edge + (width + 7) / 8 - 1);
  float kl = dn_k.x, kc = dn_k.y;
  DnPair r[12];
  {
    int y = q.y;
    DN_FETCH_GROUP(0, 0)
  }
  vec3 s0 = dn_column(r[4], 0), s1 = dn_column(r[4], 1), s2 = dn_column(r[5], 0),
       s3 = dn_column(r[5], 1), s4 = dn_column(r[6], 0), s5 = dn_column(r[6], 1),
       s6 = dn_column(r[7], 0), s7 = dn_column(r[7], 1);
  DN_QUAD_SUMS(0) DN_QUAD_SUMS(1) DN_QUAD_SUMS(2) DN_QUAD_SUMS(3)
  DN_QUAD_SUMS(4) DN_QUAD_SUMS(5) DN_QUAD_SUMS(6) DN_QUAD_SUMS(7)
  // Written out: llvmpipe keeps the loop and its weights otherwise.
  DN_QUAD_ROW(-2)
  DN_QUAD_ROW(-1)
  {
    int y = q.y;
    DN_FETCH_ROW
    float wlp[64], wcp[64];
    DN_QUAD_MID(0) DN_QUAD_MID(1) DN_QUAD_MID(2) DN_QUAD_MID(3)
    DN_QUAD_MID(4) DN_QUAD_MID(5) DN_QUAD_MID(6) DN_QUAD_MID(7)
  }
  DN_QUAD_ROW(1)
  DN_QUAD_ROW(2)
#define DN_QUAD_RESULT(P) DN_RESULT(s##P, ls##P, lw##P, cs##P, cw##P)
  vec3 o[8] = vec3[8](DN_QUAD_RESULT(0), DN_QUAD_RESULT(1), DN_QUAD_RESULT(2), DN_QUAD_RESULT(3),
                      DN_QUAD_RESULT(4), DN_QUAD_RESULT(5), DN_QUAD_RESULT(6), DN_QUAD_RESULT(7));
  dn_write(o, 8 * (q.x - edge), width, c);
}
#else
// The round at pixel p, whose centre is at uv; alpha is the centre's.
vec4 dn_round_at(ivec2 p, vec2 uv) {
#ifdef DN_WHOLE
  ivec2 hi = textureSize(t_src, 0) - 1;
  int st = int(u.p0.x + 0.5);
  vec4 s = texelFetch(t_src, p, 0);
#define DN_TAP(i, j) texelFetch(t_src, clamp(p + ivec2(i, j) * st, ivec2(0), hi), 0).xyz
#else
  vec4 s = texture(t_src, uv);
#define DN_TAP(i, j) textureLod(t_src, uv + vec2(i, j) * u.p0.x * u.size.zw, 0.0).xyz
#endif
  DN_SCALES
  DN_SUMS(s, ls, lw, cs, cw)
#define DN_ADD(i, j)                        \
  {                                         \
    vec3 t = DN_TAP(i, j);                  \
    DN_ADD_TO(t, s, i, j, ls, lw, cs, cw) \
  }
#define DN_ROW(j) DN_ADD(-2, j) DN_ADD(-1, j) DN_ADD(0, j) DN_ADD(1, j) DN_ADD(2, j)
  // Written out: llvmpipe keeps the loop and its weights otherwise.
  DN_ROW(-2);
  DN_ROW(-1);
  DN_ADD(-2, 0);
  DN_ADD(-1, 0);
  DN_ADD(1, 0);
  DN_ADD(2, 0);
  DN_ROW(1);
  DN_ROW(2);
  return vec4(DN_RESULT(s, ls, lw, cs, cw), s.a);
}
#ifdef DN_QUADS_OUT
vec3 dn_round_of(int x, int y, int width) {
  ivec2 p = ivec2(clamp(x, 0, width - 1), y);
  return dn_round_at(p, (vec2(p) + 0.5) / vec2(textureSize(t_src, 0))).xyz;
}
void fs_main(VsOut v, out vec4 c[DN_TARGETS]) {
  int width = int(u.p1.x);
  ivec2 q = ivec2(v.pos.xy);
  int x = 8 * (q.x - int(u.p1.y));
  vec3 o[8];
  for (int i = 0; i < 8; ++i) o[i] = dn_round_of(x + i, q.y, width);
  dn_write(o, 0, 8, c);
}
#else
vec4 fs_main(VsOut v) {
  ivec2 hi = textureSize(t_src, 0) - 1;
  return dn_round_at(clamp(ivec2(v.uv * vec2(hi + 1)), ivec2(0), hi), v.uv);
}
#endif
#endif
