// "p_gather": the bokeh gathered over 160 golden-angle taps of the sharp
// background (t_src) by the blurred circle of confusion (aux1); p0 =
// (largest radius in reduced pixels, highlight boost, shape).

// Tap i at angle a = 2.39996323 i and distance r = sqrt((i + 0.5) / 160); a
// regular polygon of n sides reaches cos(s / 2) / cos(a' - s floor(a' / s) -
// s / 2) as far, a' = a mod 2 pi, s = 2 pi / n. All of it is folded at
// compile time into kTap = (direction times r, r, ring weight) and kPoly =
// (hexagon's, octagon's factor).
#define TAP_A(i) (2.39996323 * float(i))
#define TAP_R(i) sqrt((float(i) + 0.5) / 160.0)
#define TAP_M(i) mod(TAP_A(i), 2.0 * PI)
#define POLY(i, n) \
  (cos(PI / n) / cos(TAP_M(i) - (2.0 * PI / n) * floor(TAP_M(i) / (2.0 * PI / n)) - PI / n))
#define T(i)                                                                 \
  vec4(cos(TAP_A(i)) * TAP_R(i), sin(TAP_A(i)) * TAP_R(i), TAP_R(i), \
       mix(0.12, 1.0, smoothstep(0.55, 0.8, TAP_R(i))))
#define F(i) vec2(POLY(i, 6.0), POLY(i, 8.0))
const vec4 kTap[160] = vec4[160](
    T(0), T(1), T(2), T(3), T(4), T(5), T(6), T(7), T(8), T(9),
    T(10), T(11), T(12), T(13), T(14), T(15), T(16), T(17), T(18), T(19),
    T(20), T(21), T(22), T(23), T(24), T(25), T(26), T(27), T(28), T(29),
    T(30), T(31), T(32), T(33), T(34), T(35), T(36), T(37), T(38), T(39),
    T(40), T(41), T(42), T(43), T(44), T(45), T(46), T(47), T(48), T(49),
    T(50), T(51), T(52), T(53), T(54), T(55), T(56), T(57), T(58), T(59),
    T(60), T(61), T(62), T(63), T(64), T(65), T(66), T(67), T(68), T(69),
    T(70), T(71), T(72), T(73), T(74), T(75), T(76), T(77), T(78), T(79),
    T(80), T(81), T(82), T(83), T(84), T(85), T(86), T(87), T(88), T(89),
    T(90), T(91), T(92), T(93), T(94), T(95), T(96), T(97), T(98), T(99),
    T(100), T(101), T(102), T(103), T(104), T(105), T(106), T(107), T(108), T(109),
    T(110), T(111), T(112), T(113), T(114), T(115), T(116), T(117), T(118), T(119),
    T(120), T(121), T(122), T(123), T(124), T(125), T(126), T(127), T(128), T(129),
    T(130), T(131), T(132), T(133), T(134), T(135), T(136), T(137), T(138), T(139),
    T(140), T(141), T(142), T(143), T(144), T(145), T(146), T(147), T(148), T(149),
    T(150), T(151), T(152), T(153), T(154), T(155), T(156), T(157), T(158), T(159));
const vec2 kPoly[160] = vec2[160](
    F(0), F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8), F(9),
    F(10), F(11), F(12), F(13), F(14), F(15), F(16), F(17), F(18), F(19),
    F(20), F(21), F(22), F(23), F(24), F(25), F(26), F(27), F(28), F(29),
    F(30), F(31), F(32), F(33), F(34), F(35), F(36), F(37), F(38), F(39),
    F(40), F(41), F(42), F(43), F(44), F(45), F(46), F(47), F(48), F(49),
    F(50), F(51), F(52), F(53), F(54), F(55), F(56), F(57), F(58), F(59),
    F(60), F(61), F(62), F(63), F(64), F(65), F(66), F(67), F(68), F(69),
    F(70), F(71), F(72), F(73), F(74), F(75), F(76), F(77), F(78), F(79),
    F(80), F(81), F(82), F(83), F(84), F(85), F(86), F(87), F(88), F(89),
    F(90), F(91), F(92), F(93), F(94), F(95), F(96), F(97), F(98), F(99),
    F(100), F(101), F(102), F(103), F(104), F(105), F(106), F(107), F(108), F(109),
    F(110), F(111), F(112), F(113), F(114), F(115), F(116), F(117), F(118), F(119),
    F(120), F(121), F(122), F(123), F(124), F(125), F(126), F(127), F(128), F(129),
    F(130), F(131), F(132), F(133), F(134), F(135), F(136), F(137), F(138), F(139),
    F(140), F(141), F(142), F(143), F(144), F(145), F(146), F(147), F(148), F(149),
    F(150), F(151), F(152), F(153), F(154), F(155), F(156), F(157), F(158), F(159));

vec4 fs_main(VsOut v) {
  float Rp = texture(t_aux1, v.uv).r * u.p0.x;
  vec3 c0 = texture(t_src, v.uv).rgb;
  if (Rp < 0.6) return vec4(c0, 1.0);
  int shape = int(round(u.p0.z));
  vec3 sum = vec3(0.0);
  float ws = 0.0;
  for (int i = 0; i < 160; ++i) {
    vec4 tap = kTap[i];
    float f = shape == 1 ? kPoly[i].x : shape == 2 ? kPoly[i].y : 1.0;
    float q = tap.z * f * Rp;
    vec2 t = v.uv + tap.xy * (f * Rp) * u.size.zw;
    vec3 c = textureLod(t_src, t, 0.0).rgb;
    float own = textureLod(t_aux1, t, 0.0).r * u.p0.x;
    float w = smoothstep(-1.5, 0.5, own - 0.75 * q);
    float l = luma(max(c, vec3(0.0)));
    w *= 1.0 + u.p0.y * smoothstep(0.55, 1.1, l) * (6.0 + 10.0 * min(l, 4.0));
    if (shape == 3) w *= tap.w;
    sum += w * c;
    ws += w;
  }
  return ws > 0.001 ? vec4(sum / ws, 1.0) : vec4(c0, 1.0);
}
