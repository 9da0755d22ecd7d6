// "t_light": exposure, highlights and shadows on a smoothed base (aux1),
// highlight colour repair from the surround (aux2), whites, blacks and
// contrast on the encoded luma. p0 = (EV, contrast, highlights, shadows),
// p1.xy = (whites, blacks); p1.z = 1: aux1 holds the base's guided-filter
// coefficients (xy, sampled by uv), applied here as "sm_apply_uv" would.
// Switches: LIGHT_BASE_FIT or LIGHT_BASE_READ (p1.z 1 or 0), LIGHT_NO_BASE (no aux1),
// LIGHT_NO_REPAIR (no repair possible), LIGHT_NO_CONTRAST (contrast 0).
float fit_base(vec3 c, vec2 uv) {
  vec2 k = texture(t_aux1, uv).xy;
  return max(k.x * enc1(luma(max(c, vec3(0.0)))) + k.y, 0.0);
}

vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  float gain = exp2(u.p0.x);
  vec3 c = s.rgb * gain;
  float ev = 0.0;
#ifndef LIGHT_NO_BASE
#if defined(LIGHT_BASE_FIT)
  float base = fit_base(s.rgb, v.uv);
#elif defined(LIGHT_BASE_READ)
  float base = texture(t_aux1, v.uv).r;
#else
  float base = u.p1.z > 0.5 ? fit_base(s.rgb, v.uv) : texture(t_aux1, v.uv).r;
#endif
  float b = enc1(max(dec1(base) * gain, 0.0));
  float hi = smoothstep(0.45, 1.0, b);
  float lo = 1.0 - smoothstep(0.05, 0.6, b);
  if (u.flags.z > 0.5) {
    float fh = u.p0.z < 0.0 ? 1.15 : 0.9;
    float fs = u.p0.w > 0.0 ? 1.9 : 1.3;
    ev = u.p0.z * fh * hi + u.p0.w * fs * lo * smoothstep(-0.02, 0.12, b + 0.02);
  }
  c *= exp2(ev);
#endif

#ifndef LIGHT_NO_REPAIR
  float mx = max(s.r, max(s.g, s.b));
  vec4 wide = texture(t_aux2, v.uv);
  if (u.p0.z < 0.0 && u.flags.w > 0.5 && wide.a > 0.02 && mx > 0.6) {
    vec3 A = to_lab(max(c, vec3(0.0)));
    vec3 W = to_lab(max(wide.rgb / wide.a, vec3(0.0)));
    float ca = length(A.yz);
    float cw = length(W.yz);
    float same = (ca > 0.004 && cw > 0.02) ? smoothstep(0.6, 0.9, dot(A.yz / ca, W.yz / cw)) : 0.0;
    float want = cw / max(W.x, 0.05) * A.x;
    float k = same * smoothstep(0.6, 0.9, mx) * min(-1.5 * ev, 1.0);
    if (want > ca) A.yz *= mix(1.0, want / ca, 0.8 * k);
    c = from_lab(A);
  }
#endif

  float n = enc1(luma(max(c, vec3(0.0))));
  float a = n;
  n = n + u.p1.x * 0.22 * smoothstep(0.3, 1.0, n) * max(n, 0.0);
  n = n + u.p1.y * 0.16 * (1.0 - smoothstep(0.0, 0.45, n));
#ifndef LIGHT_NO_CONTRAST
  if (n > 0.0 && n < 1.0 && u.p0.y != 0.0) {
    float m = 0.46;
    float kc = u.p0.y > 0.0 ? 1.0 + 0.9 * u.p0.y : 1.0 + 0.6 * u.p0.y;
    n = n < m ? m * pow(n / m, kc) : 1.0 - (1.0 - m) * pow((1.0 - n) / (1.0 - m), kc);
  }
#endif
  if (n == a) return vec4(c, s.a);
  return vec4(scale_luma(c, dec1(n)), s.a);
}
