// "skin_spot": small dark spots in skin: darker in green and blue than the
// whole ring of 12 neighbours at p0.x pixels (size = working picture).
// SKIN_SPOT_KEYS: t_src holds the key itself, in g with p0.y else in r.
#ifdef SKIN_SPOT_KEYS
float key(vec4 c) { return u.p0.y > 0.5 ? c.g : c.r; }
#else
float key(vec4 c) { return 0.7 * c.g + 0.3 * c.b; }
#endif

vec4 fs_main(VsOut v) {
  float k0 = key(texture(t_src, v.uv));
  float least = 1e9;
  float m = texture(t_aux1, v.uv).r;
  // The ring only lowers m: at or below 0.5 here there is no spot, and the
  // ring is skipped.
  int ring = m > 0.5 ? 12 : 0;
  for (int i = 0; i < ring; ++i) {
    float a = radians(float(i) * 30.0);
    vec2 d = vec2(cos(a), sin(a)) * u.p0.x * u.size.zw;
    least = min(least, key(texture(t_src, v.uv + d)) - k0);
    m = min(m, texture(t_aux1, v.uv + 0.8 * d).r);
  }
  float s = smoothstep(0.012, 0.035, least) * smoothstep(0.5, 0.9, m);
  return vec4(s, s, s, 1.0);
}
