// "p_gather": the bokeh gathered over 160 golden-angle taps of the sharp
// background (t_src) by the blurred circle of confusion (aux1); p0 =
// (largest radius in reduced pixels, highlight boost, shape).
// GATHER_SHAPE: the shape as a constant (else p0.z), so that no tap works
// out what the shape leaves out.

// Tap i at angle a = 2.39996323 i and distance r = sqrt((i + 0.5) / 160); a
// regular polygon of n sides reaches cos(s / 2) / cos(a' - s floor(a' / s) -
// s / 2) as far, a' = a mod 2 pi, s = 2 pi / n. Each tap's direction is the
// one before turned by the golden angle (kTurn); the polygons' factors are
// folded at compile time into kPoly = (hexagon's, octagon's factor).
#define TAP_A(i) (2.39996323 * float(i))
#define TAP_M(i) mod(TAP_A(i), 2.0 * PI)
#define POLY(i, n) \
  (cos(PI / n) / cos(TAP_M(i) - (2.0 * PI / n) * floor(TAP_M(i) / (2.0 * PI / n)) - PI / n))
#define F(i) vec2(POLY(i, 6.0), POLY(i, 8.0))
const vec2 kTurn = vec2(cos(2.39996323), sin(2.39996323));
#define TAPS(X) \
  X(0), X(1), X(2), X(3), X(4), X(5), X(6), X(7), X(8), X(9), \
  X(10), X(11), X(12), X(13), X(14), X(15), X(16), X(17), X(18), X(19), \
  X(20), X(21), X(22), X(23), X(24), X(25), X(26), X(27), X(28), X(29), \
  X(30), X(31), X(32), X(33), X(34), X(35), X(36), X(37), X(38), X(39), \
  X(40), X(41), X(42), X(43), X(44), X(45), X(46), X(47), X(48), X(49), \
  X(50), X(51), X(52), X(53), X(54), X(55), X(56), X(57), X(58), X(59), \
  X(60), X(61), X(62), X(63), X(64), X(65), X(66), X(67), X(68), X(69), \
  X(70), X(71), X(72), X(73), X(74), X(75), X(76), X(77), X(78), X(79), \
  X(80), X(81), X(82), X(83), X(84), X(85), X(86), X(87), X(88), X(89), \
  X(90), X(91), X(92), X(93), X(94), X(95), X(96), X(97), X(98), X(99), \
  X(100), X(101), X(102), X(103), X(104), X(105), X(106), X(107), X(108), X(109), \
  X(110), X(111), X(112), X(113), X(114), X(115), X(116), X(117), X(118), X(119), \
  X(120), X(121), X(122), X(123), X(124), X(125), X(126), X(127), X(128), X(129), \
  X(130), X(131), X(132), X(133), X(134), X(135), X(136), X(137), X(138), X(139), \
  X(140), X(141), X(142), X(143), X(144), X(145), X(146), X(147), X(148), X(149), \
  X(150), X(151), X(152), X(153), X(154), X(155), X(156), X(157), X(158), X(159)
const vec2 kPoly[160] = vec2[160](TAPS(F));

// P_GATHER_PACKED: the circle of confusion comes in the sharp background's
// alpha (t_src), one read a tap.
// GATHER_GRID: the target is coarser than the background; its texels map to
// uv p2.xy uv + p2.zw of it.
vec4 fs_main(VsOut v) {
#ifdef GATHER_GRID
  vec2 uv = v.uv * u.p2.xy + u.p2.zw;
#else
  vec2 uv = v.uv;
#endif
#ifdef P_GATHER_PACKED
  vec4 s0 = texture(t_src, uv);
  float Rp = s0.a * u.p0.x;
  vec3 c0 = s0.rgb;
#else
  float Rp = texture(t_aux1, uv).r * u.p0.x;
  vec3 c0 = texture(t_src, uv).rgb;
#endif
  if (Rp < 0.6) return vec4(c0, 1.0);
#ifdef GATHER_SHAPE
  const int shape = GATHER_SHAPE;
#else
  int shape = int(round(u.p0.z));
#endif
  vec3 sum = vec3(0.0);
  float ws = 0.0;
#ifdef P_GATHER_NEAR
  // Nothing shows this texel where the subject covers all it reaches: the
  // matte's shortfall below 1 in blocks of p1.x texels (aux2) is 0.
  if (texelFetch(t_aux2, ivec2(v.pos.xy) / int(u.p1.x), 0).r <= 0.0) return vec4(c0, 1.0);
#endif
  vec2 dir = vec2(1.0, 0.0);
  // Taps i0 + j, eight to a round of the loop: llvmpipe spends less on the
  // loop itself than with one.
#ifdef P_GATHER_PACKED
#define TAP_READ(t)                    \
  vec4 s = textureLod(t_src, t, 0.0); \
  vec3 c = s.rgb;                      \
  float own = s.a * u.p0.x;
#define TAP_HALF(t)                    \
  vec4 s = textureLod(t_src, t, 0.0); \
  vec3 c = s.rgb;
#else
#define TAP_HALF(t)                                  \
  vec3 c = textureLod(t_src, t, 0.0).rgb;            \
  vec4 s = vec4(0.0, 0.0, 0.0, textureLod(t_aux1, t, 0.0).r);
#define TAP_READ(t)                          \
  vec3 c = textureLod(t_src, t, 0.0).rgb;    \
  float own = textureLod(t_aux1, t, 0.0).r * u.p0.x;
#endif
#ifdef GATHER_SHAPE
// The same taps with what follows from the uniforms and the round worked
// out once: the tap's offset steps by the texel's radius in uv (st), its
// weight's clamp as (own - 0.75 q + 1.5) / 2 = s.a p0.x / 2 - r rq + 0.75.
#define TAP(j)                                                                     \
  {                                                                                \
    float r = sqrt(r2 + (float(j) + 0.5) / 160.0);                                 \
    float f = shape == 1 ? kPoly[i0 + j].x : shape == 2 ? kPoly[i0 + j].y : 1.0;   \
    float rf = r * f;                                                              \
    vec2 t = uv + dir * (rf * st);                                               \
    dir = vec2(dir.x * kTurn.x - dir.y * kTurn.y, dir.x * kTurn.y + dir.y * kTurn.x); \
    TAP_HALF(t)                                                                    \
    float x = clamp(s.a * half_p - rf * rq + 0.75, 0.0, 1.0);                      \
    float w = x * x * (3.0 - 2.0 * x);                                             \
    float l = luma(max(c, vec3(0.0)));                                             \
    float h = clamp((l - 0.55) * (1.0 / 0.55), 0.0, 1.0);                          \
    w *= 1.0 + u.p0.y * (h * h * (3.0 - 2.0 * h)) * (6.0 + 10.0 * min(l, 4.0));    \
    if (shape == 3) w *= mix(0.12, 1.0, smoothstep(0.55, 0.8, r));                 \
    sum += w * c;                                                                  \
    ws += w;                                                                       \
  }
#else
#define TAP(j)                                                                     \
  {                                                                                \
    int i = i0 + j;                                                                \
    float r = sqrt((float(i) + 0.5) / 160.0);                                      \
    float f = shape == 1 ? kPoly[i].x : shape == 2 ? kPoly[i].y : 1.0;             \
    float q = r * f * Rp;                                                          \
    vec2 t = uv + dir * (r * f * Rp) * u.size.zw;                                \
    dir = vec2(dir.x * kTurn.x - dir.y * kTurn.y, dir.x * kTurn.y + dir.y * kTurn.x); \
    TAP_READ(t)                                                                    \
    float w = smoothstep(-1.5, 0.5, own - 0.75 * q);                               \
    float l = luma(max(c, vec3(0.0)));                                             \
    w *= 1.0 + u.p0.y * smoothstep(0.55, 1.1, l) * (6.0 + 10.0 * min(l, 4.0));     \
    if (shape == 3) w *= mix(0.12, 1.0, smoothstep(0.55, 0.8, r));                 \
    sum += w * c;                                                                  \
    ws += w;                                                                       \
  }
#endif
#ifdef GATHER_SHAPE
  vec2 st = Rp * u.size.zw;
  float half_p = 0.5 * u.p0.x, rq = 0.375 * Rp;
  float r2 = 0.0;
#endif
  for (int i0 = 0; i0 < 160; i0 += 8) {
    TAP(0) TAP(1) TAP(2) TAP(3) TAP(4) TAP(5) TAP(6) TAP(7)
#ifdef GATHER_SHAPE
    r2 += 8.0 / 160.0;
#endif
  }
  return ws > 0.001 ? vec4(sum / ws, 1.0) : vec4(c0, 1.0);
}
