// "t_dramatic": strong local contrast against two smoothings of the encoded
// luminance (t_aux1 wide, t_aux2 fine); p0 = (amount, contrast, brightness, saturation).
// DRAMATIC_SMOOTH: the two smoothings are made here from their blurred
// coefficients in t_aux1 and t_aux2, kept in pairs one above the other at
// half height where WIDE_PAIRS or FINE_PAIRS says so, else in xy sampled by uv.
// WIDE_IN_FINE: the wide ones are in zw of the fine ones (t_aux2).
#ifdef WIDE_PAIRS
const bool kWidePairs = true;
#else
const bool kWidePairs = false;
#endif
#ifdef FINE_PAIRS
const bool kFinePairs = true;
#else
const bool kFinePairs = false;
#endif

// tanh without the overflow of wide arguments.
float tanh_s(float x) { return tanh(clamp(x, -20.0, 20.0)); }

vec4 fs_main(VsOut v) {
  ivec2 p = ivec2(v.pos.xy);
  vec4 s = texelFetch(t_src, ivec2(v.pos.xy), 0);
  float a = u.p0.x;
  float l = enc1(luma(max(s.rgb, vec3(0.0))));
#ifdef DRAMATIC_SMOOTH
#ifdef WIDE_IN_FINE
  vec4 kj = texture(t_aux2, v.uv);
  vec2 kb = kj.zw, kf = kj.xy;
#else
  vec2 kb = smooth_coef(t_aux1, kWidePairs, v.uv, p), kf = smooth_coef(t_aux2, kFinePairs, v.uv, p);
#endif
  float b = max(kb.x * l + kb.y, 0.0);
  float f = max(kf.x * l + kf.y, 0.0);
#else
  float b = texture(t_aux1, v.uv).r;
  float f = texture(t_aux2, v.uv).r;
#endif
  float d = a * (0.4 + u.p0.y) * (1.6 * (l - b) + 0.45 * (l - f));
  float q = d <= 0.0 ? 1.0 : 0.0;
  float room = 0.75 * clamp(4.0 * l * (1.0 - l), 0.0, 1.0) + 0.25 * q * (1.0 - smoothstep(0.6, 0.98, l));
  float n = l + 0.3 * tanh_s(d / 0.3) * room;
  n = 0.42 + (n - 0.42) * (1.0 + 0.18 * a);
  if (n > 0.82) n = 0.82 + 0.18 * (1.0 - exp(-(n - 0.82) / 0.18));
  n = max(n + 0.48 * u.p0.z * a * n * (1.0 - n), 0.0);
  vec3 lab = to_lab(scale_luma(s.rgb, dec1(n)));
  float sa = mix(1.0, mix(0.75, 1.4, u.p0.w), a) *
             (1.0 + 0.25 * a * (1.0 - smoothstep(0.03, 0.15, length(lab.yz))));
  return vec4(from_lab(vec3(lab.x, lab.yz * sa)), s.a);
}
