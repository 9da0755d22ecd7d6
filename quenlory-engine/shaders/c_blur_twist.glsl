// "c_blur_twist": 32 taps on an arc about p0.xy; p0.z = amount, p0.w =
// sharp share, p1.x = share of the turn.
// BLUR_KEEP: the subject (aux3) kept sharp from the picture (aux2) as
// "c_blur_keep" keeps it, with the taps dropped where the subject is kept
// whole or the arc has no length: there the first pass's input (aux1) gives
// the pixel's own colour, which no turn changes, and the first pass need not
// be drawn.
// BLUR_KEPT: what BLUR_KEEP gives where the subject is kept whole, to the
// last bit.
// BLUR_CLEAR: what BLUR_KEEP gives where the subject map lies at or below
// 0.3, which keeps none of the picture, with the map unread.
// TWIST_TAPS: the taps spread evenly over the same arc (32 by default),
// for pixels whose taps lie under a pixel apart all the same.
#ifndef TWIST_TAPS
#define TWIST_TAPS 32
#endif
vec4 fs_main(VsOut v) {
#ifdef BLUR_KEPT
  return keep_subject(texelFetch(t_aux1, ivec2(v.pos.xy), 0).rgb, t_aux2, t_aux3, v.uv);
#else
#ifndef BLUR_KEEP
  vec4 s = textureLod(t_src, v.uv, 0.0);
#endif
  vec2 d = (v.uv - u.p0.xy) * u.size.xy;
  float lo = 0.5 * u.p0.w;
  float a0 = 0.5 * u.p0.z * smoothstep(lo, lo + 0.4, length(d) / max(u.size.x, u.size.y)) * u.p1.x;
  // Tap i lies at a0 (i / (n - 1) - 0.5): the first one turned, each next
  // one turned on by a0 / (n - 1) from the one before.
  const float steps = float(TWIST_TAPS - 1);
  float c0 = cos(-0.5 * a0), s0 = sin(-0.5 * a0);
  float cs = cos(a0 / steps), ss = sin(a0 / steps);
  vec2 r = vec2(c0 * d.x - s0 * d.y, s0 * d.x + c0 * d.y);
#if defined(BLUR_KEEP) && defined(BLUR_CLEAR)
  bool still = a0 == 0.0;
#elif defined(BLUR_KEEP)
  float kept = subject_share(t_aux3, v.uv);
  bool still = a0 == 0.0 || kept >= 1.0;
#endif
  // A loop of a fixed count runs faster than one that ends early where
  // nothing turns: there the taps, undrawn texels maybe, are dropped.
  const int taps = TWIST_TAPS;
  vec3 sum = vec3(0.0);
#if TWIST_TAPS == 32
  for (int i = 0; i < taps; ++i) {
    sum += textureLod(t_src, clamp(u.p0.xy + r * u.size.zw, vec2(0.0), vec2(1.0)), 0.0).rgb;
    r = vec2(cs * r.x - ss * r.y, ss * r.x + cs * r.y);
  }
  sum /= 32.0;
#else
  // The mean of 32 evenly spread taps is 31/32 of the mean over the arc
  // and 1/64 of each end: the arc's mean by the trapezoid rule.
  vec3 ends = vec3(0.0);
  for (int i = 0; i < taps; ++i) {
    vec3 t = textureLod(t_src, clamp(u.p0.xy + r * u.size.zw, vec2(0.0), vec2(1.0)), 0.0).rgb;
    if (i == 0 || i == TWIST_TAPS - 1)
      ends += t;
    else
      sum += t;
    r = vec2(cs * r.x - ss * r.y, ss * r.x + cs * r.y);
  }
  const float inner = 31.0 / 32.0 / steps;
  sum = sum * inner + ends * (0.5 * inner + 1.0 / 64.0);
#endif
#ifdef BLUR_KEEP
  vec3 blurred = still ? texelFetch(t_aux1, ivec2(v.pos.xy), 0).rgb : sum;
#ifdef BLUR_CLEAR
  return vec4(blurred, texture(t_aux2, v.uv).a);
#else
  return keep_share(blurred, t_aux2, kept, v.uv);
#endif
#else
  return vec4(sum, s.a);
#endif
#endif
}
