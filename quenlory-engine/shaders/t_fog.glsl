// "t_fog": fog that thickens with depth (aux1 when flags.z, else the top of
// the frame is far) in the haze colour (aux2); flags.x the fog type:
// 0 even, 1 mist, 2 haze, 3 layered; p0 = (amount, depth, lightness, warmth).
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  bool mapped = u.flags.z > 0.5;
  float depth = mapped ? texture(t_aux1, v.uv).r : 1.0 - v.uv.y;
  float far = max(mapped ? smoothstep(0.25, 1.0, depth) : depth, 0.00001);
  vec2 f = v.uv * vec2(u.size.x / max(u.size.y, 1.0), 1.0);
  float amt = u.p0.x;
  float a14 = pow(max(amt, 0.0), 1.4);
  float dp = sat(u.p0.y);
  float base = 1.0 - exp(-1.7 * a14 * pow(far, mix(2.0, 0.7, dp)));
  int mode = int(round(u.flags.x));
  float t = base;
  if (mode == 1) {
    t = base * (0.55 + 0.45 * fbm2(f * vec2(6.0, 14.0))) * smoothstep(0.15, 0.75, f.y);
  } else if (mode == 2) {
    t = 0.75 * a14 * pow(far, mix(3.0, 1.0, dp));
  } else if (mode == 3) {
    t = base * (0.35 + 0.65 * smoothstep(0.25, 0.75, fbm2(vec2(f.x * 3.0, f.y * 18.0) + far * 3.0)));
  }
  vec3 col = warm(texture(t_aux2, vec2(0.5)).rgb * exp2(u.p0.z * 0.8), u.p0.w * 0.6);
  return vec4(mix(s.rgb, col, clamp(t, 0.0, 0.97)), s.a);
}
