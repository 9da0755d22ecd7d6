// "skin_spot": small dark spots in skin: darker in green and blue than the
// whole ring of 12 neighbours at p0.x pixels (size = working picture).
// SKIN_SPOT_BOTH: t_src holds the keys themselves of two scales in r and g,
// their rings at p0.x and p0.y pixels; the spots of each go to r and g.
#ifdef SKIN_SPOT_BOTH
float key(vec4 c, bool g) { return g ? c.g : c.r; }
#else
float key(vec4 c, bool g) { return 0.7 * c.g + 0.3 * c.b; }
#endif

float spot(vec2 uv, float radius, bool g) {
  float k0 = key(texture(t_src, uv), g);
  float least = 1e9;
  float m = texture(t_aux1, uv).r;
  // The ring only lowers m: at or below 0.5 here there is no spot, and the
  // ring is skipped.
  int ring = m > 0.5 ? 12 : 0;
  for (int i = 0; i < ring; ++i) {
    float a = radians(float(i) * 30.0);
    vec2 d = vec2(cos(a), sin(a)) * radius * u.size.zw;
    least = min(least, key(texture(t_src, uv + d), g) - k0);
    m = min(m, texture(t_aux1, uv + 0.8 * d).r);
  }
  return smoothstep(0.012, 0.035, least) * smoothstep(0.5, 0.9, m);
}

vec4 fs_main(VsOut v) {
#ifdef SKIN_SPOT_BOTH
  return vec4(spot(v.uv, u.p0.x, false), spot(v.uv, u.p0.y, true), 0.0, 1.0);
#else
  float s = spot(v.uv, u.p0.x, false);
  return vec4(s, s, s, 1.0);
#endif
}
