// "sky_matte": the sky matte from where each seen colour (source) lies
// between the sky (aux1) and foreground (aux2) estimates, the map bands
// (aux3) and gaps the map missed; p4.x how closely it follows the map.
float miss(vec3 e, vec3 c) {
  return length(e - vec3(max(luma(e), 0.0) * 0.9 * smoothstep(0.86, 0.96, min(c.r, min(c.g, c.b)))));
}
vec4 fs_main(VsOut v) {
  vec4 se = texture(t_src, v.uv);
  vec3 c = se.rgb;
  vec3 bb = texture(t_aux1, v.uv).rgb, ff = texture(t_aux2, v.uv).rgb;
  vec4 g = texture(t_aux3, v.uv);
  float close = u.p4.x;
  vec3 d = bb - ff;
  float n = dot(d, d);
  float mx = sat(dot(c - ff, d) / max(n, 0.0001));
  float off = miss(c - ff - d * mx, c);
  float a = smoothstep_w(mix(0.34, 0.02, close), mix(1.0, 0.72, close), mx) *
            (1.0 - smoothstep(0.12, 0.3, off));
  float plain = smoothstep_w(mix(0.65, 0.2, close), mix(0.95, 0.6, close), g.r);
  a = mix(plain, a, smoothstep(0.012, 0.06, n));
  float band = smoothstep(0.015, 0.12, g.g) * (1.0 - smoothstep(0.9, 0.995, g.g));
  a = mix(g.g > 0.5 ? 1.0 : 0.0, a, band);
  // Gaps the map missed.
  float same = 1.0 - smoothstep(0.05, 0.13, miss(c - bb, c));
  float gap = smoothstep(0.01, 0.12, g.b) * same *
              (u.flags.z > 0.5 ? smoothstep(0.62, 0.85, se.a) : smoothstep(0.1, 0.3, g.b));
  if (u.flags.w > 0.5) gap *= 1.0 - smoothstep(0.1, 0.5, g.a);
  return vec4(max(a, gap), g.g, g.a, se.a);
}
