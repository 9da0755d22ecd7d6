// "c_neon": coloured light from two sides. aux1 = subject (flags.z), aux2 =
// glow of the brightest parts; p0 = (amount, cos, sin, spill), p1/p2 = colours.
vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  vec3 c = s.rgb;
  float A = u.p0.x;
  float aspect = u.size.x / u.size.y;
  vec2 f = v.uv - vec2(0.5);
  f.x *= aspect;
  float t = dot(f, u.p0.yz) / (0.5 * aspect);
  // At most one side lights a pixel: one power for both.
  float side = pow(smoothstep(0.0, 1.0, abs(t)), 1.6);
  float ka = t > 0.0 ? side : 0.0, kb = t < 0.0 ? side : 0.0;
  float subject = u.flags.z > 0.5 ? texture(t_aux1, v.uv).r : 1.0;
  float k = mix(u.p0.w, 1.0, subject);
  vec3 light = u.p1.xyz * ka + u.p2.xyz * kb;
  vec3 glow = texture(t_aux2, v.uv).r * mix(u.p2.xyz, u.p1.xyz, smoothstep(-0.15, 0.15, t)) * 1.6 * A;
  vec3 lit = c * exp2(-0.7 * A) + light * luma(max(c, vec3(0.0))) * 3.2 * A * k +
             light * 0.04 * A * k + glow;
  return vec4(mix(lit, c, 0.3 * smoothstep(0.85, 1.0, enc1(luma(c)))), s.a);
}
