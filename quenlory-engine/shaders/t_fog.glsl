// "t_fog": fog that thickens with depth (aux1 when flags.z, else the top of
// the frame is far) in the haze colour (aux2); flags.x the fog type:
// 0 even, 1 mist, 2 haze, 3 layered; p0 = (amount, depth, lightness, warmth).
// flags.z 2: aux1 holds the depth guide's coefficients blurred across, rows
// 2y and 2y + 1 one above the other, for guided_follow at sigma p6.x.
// FOLLOW_RF, for flags.z 2 alone, its reach ceil(2.4 sigma): the depth
// from the guide compiled in. FOLLOW_INNER with it, for rows rf to h - rf - 2
// alone, whose taps all lie inside the picture: guided_follow's sums in the
// same order without the ends' cases (llvmpipe runs both sides of a branch),
// its loop unrolled and the weights' start, which the uniforms and the row's
// parity give, from the vertex stage: ff_k = (q², k and kr for rows y with
// y - rf even, k for odd ones), ff_kr kr for odd ones. FOG_FOLLOW_ONLY: only
// fog_follow, for "t_relight"'s text.
// (Every variant has the vertex stage's function: a pass that runs this
// text with others after it finds its name in the text.)
#define FOG_FOLLOW 1
#ifdef QUENLORY_VERTEX
flat out vec4 ff_k;
flat out float ff_kr;
void follow_constants() {
#ifdef FOLLOW_INNER
  float sigma = max(u.p6.x, 0.5);
  float de = float(-FOLLOW_RF), dd = float(-FOLLOW_RF - 1);
  ff_k = vec4(exp(-1.0 / (sigma * sigma)), exp(-0.5 * de * de / (sigma * sigma)),
              exp(-0.5 * (2.0 * de + 1.0) / (sigma * sigma)),
              exp(-0.5 * dd * dd / (sigma * sigma)));
  ff_kr = exp(-0.5 * (2.0 * dd + 1.0) / (sigma * sigma));
#else
  ff_k = vec4(0.0);
  ff_kr = 0.0;
#endif
}
#define QUENLORY_VERTEX_EXTRA follow_constants
#else
flat in vec4 ff_k;
flat in float ff_kr;
#endif
float fog_follow(sampler2D coef, ivec2 o, int h, float sigma, float l) {
#ifdef FOLLOW_INNER
  const int rf = FOLLOW_RF;
  int t0 = (o.y - rf) >> 1;
  float d = float(2 * t0 - o.y);
  bool even = d == float(-rf);
  float q2 = ff_k.x;
  float k = even ? ff_k.y : ff_k.w;
  float kr = even ? ff_k.z : ff_kr;
  float rff = float(rf);
  vec2 sum = vec2(0.0);
  float wsum = 0.0;
  // Every row is the texel's own; only the first and last taps can fall
  // outside the reach.
  for (int i = 0; i <= rf; ++i) {
    vec4 a = texelFetch(coef, ivec2(o.x, t0 + i), 0);
    float w = i == 0 && d < -rff ? 0.0 : k;
    sum += w * a.xy;
    wsum += w;
    k *= kr;
    kr *= q2;
    w = i == rf && d + float(2 * rf + 1) > rff ? 0.0 : k;
    sum += w * a.zw;
    wsum += w;
    k *= kr;
    kr *= q2;
  }
  vec2 m = sum / wsum;
  return sat(m.x * l + m.y);
#else
  return guided_follow(coef, o, h, sigma, l);
#endif
}

#ifndef FOG_FOLLOW_ONLY
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
#ifdef FOLLOW_RF
  // Compiled for flags.z 2 alone.
  const bool mapped = true;
  float depth =
      fog_follow(t_aux1, ivec2(v.pos.xy), int(u.size.y), u.p6.x, enc1(luma(max(s.rgb, vec3(0.0)))));
#else
  bool mapped = u.flags.z > 0.5;
  float depth = 1.0 - v.uv.y;
  if (u.flags.z > 1.5) {
    float l = enc1(luma(max(s.rgb, vec3(0.0))));
    depth = fog_follow(t_aux1, ivec2(v.pos.xy), int(u.size.y), u.p6.x, l);
  } else if (mapped) {
    depth = texture(t_aux1, v.uv).r;
  }
#endif
  float far = max(mapped ? smoothstep(0.25, 1.0, depth) : depth, 0.00001);
  vec2 f = v.uv * vec2(u.size.x / max(u.size.y, 1.0), 1.0);
  float amt = u.p0.x;
  float a14 = pow(max(amt, 0.0), 1.4);
  float dp = sat(u.p0.y);
  int mode = int(round(u.flags.x));
  bool haze = mode == 2;
  float pw = pow(far, haze ? mix(3.0, 1.0, dp) : mix(2.0, 0.7, dp));
  float base = 1.0 - exp(-1.7 * a14 * pw);
  float t = haze ? 0.75 * a14 * pw : base;
  // One noise for mist and layers: llvmpipe runs both sides of a branch,
  // even on the uniforms; FOG_NO_NOISE leaves it out for the other types.
#ifndef FOG_NO_NOISE
  if (mode == 1 || mode == 3) {
    bool mist = mode == 1;
    float n = fbm2(mist ? f * vec2(6.0, 14.0) : vec2(f.x * 3.0, f.y * 18.0) + far * 3.0);
    t = mist ? base * (0.55 + 0.45 * n) * smoothstep(0.15, 0.75, f.y)
             : base * (0.35 + 0.65 * smoothstep(0.25, 0.75, n));
  }
#endif
  vec3 col = warm(texture(t_aux2, vec2(0.5)).rgb * exp2(u.p0.z * 0.8), u.p0.w * 0.6);
  return vec4(mix(s.rgb, col, clamp(t, 0.0, 0.97)), s.a);
}
#endif
