// "skin_spot": small dark spots in skin: darker in green and blue than the
// whole ring of 12 neighbours at p0.x pixels (size = working picture).
// SKIN_SPOT_BOTH: t_src holds the keys themselves of two scales in r and g,
// their rings at p0.x and p0.y pixels; the spots of each go to r and g.
// SKIN_SPOT_KNOWN (with SKIN_SPOT_BOTH): aux2 holds for each scale what
// SKIN_SPOT_MASK made of the mask's part, which then is read from the mask
// only where it is neither 0 nor 1. SKIN_SPOT_MASK: that part alone, 0 or 1
// where it is so and 0.5 elsewhere, for each scale. SKIN_SPOT_APART (with
// SKIN_SPOT_BOTH): each scale's spots into a target of its own.
#ifdef SKIN_SPOT_BOTH
float key(vec4 c, bool g) { return g ? c.g : c.r; }
#else
float key(vec4 c, bool g) { return 0.7 * c.g + 0.3 * c.b; }
#endif

vec2 step_of(int i, float radius) {
  float a = radians(float(i) * 30.0);
  return vec2(cos(a), sin(a)) * radius * u.size.zw;
}

// The mask's part at uv: its value there lowered to its least at 0.8 of
// each step of the ring, through smoothstep(0.5, 0.9).
float mask_part(vec2 uv, float radius) {
  float m = texture(t_aux1, uv).r;
  // The ring only lowers m: at or below 0.5 here the part is 0.
  int ring = m > 0.5 ? 12 : 0;
  for (int i = 0; i < ring; ++i) m = min(m, texture(t_aux1, uv + 0.8 * step_of(i, radius)).r);
  return smoothstep(0.5, 0.9, m);
}

// known: the mask's part when it is 0 or 1, any other value where it is not
// known.
float spot(vec2 uv, float radius, bool g, float known) {
  float k0 = key(texture(t_src, uv), g);
  float least = 1e9;
  bool is_known = known == 0.0 || known == 1.0;
  float m = is_known ? known : texture(t_aux1, uv).r;
  // The ring only lowers m: at or below 0.5 here there is no spot, and the
  // ring is skipped.
  int ring = m > 0.5 ? 12 : 0;
  for (int i = 0; i < ring; ++i) {
    least = min(least, key(texture(t_src, uv + step_of(i, radius)), g) - k0);
    // At or below the lower edge the spot is 0 whatever the rest of the
    // ring and the mask are.
    if (least <= 0.012) return 0.0;
  }
  for (int i = 0; i < (is_known ? 0 : ring); ++i)
    m = min(m, texture(t_aux1, uv + 0.8 * step_of(i, radius)).r);
  return smoothstep(0.012, 0.035, least) * smoothstep(0.5, 0.9, m);
}

#ifdef SKIN_SPOT_BOTH
// Both scales' spots.
vec2 spots(VsOut v) {
#ifdef SKIN_SPOT_KNOWN
  vec2 known = texelFetch(t_aux2, ivec2(v.pos.xy), 0).rg;
#else
  vec2 known = vec2(0.5);
#endif
  return vec2(spot(v.uv, u.p0.x, false, known.x), spot(v.uv, u.p0.y, true, known.y));
}
#endif

#ifdef SKIN_SPOT_APART
// Each scale's spots into a target of its own, for "skin_widen"
// SKIN_WIDEN_APART.
void fs_main(VsOut v, out vec4 c[2]) {
  vec2 s = spots(v);
  c[0] = vec4(s.x, 0.0, 0.0, 1.0);
  c[1] = vec4(s.y, 0.0, 0.0, 1.0);
}
#else
vec4 fs_main(VsOut v) {
#if defined(SKIN_SPOT_MASK)
  float a = mask_part(v.uv, u.p0.x), b = mask_part(v.uv, u.p0.y);
  return vec4(a == 0.0 || a == 1.0 ? a : 0.5, b == 0.0 || b == 1.0 ? b : 0.5, 0.0, 1.0);
#elif defined(SKIN_SPOT_BOTH) && !defined(SKIN_SPOT_APART)
  return vec4(spots(v), 0.0, 1.0);
#elif !defined(SKIN_SPOT_BOTH)
  float s = spot(v.uv, u.p0.x, false, 0.5);
  return vec4(s, s, s, 1.0);
#endif
}
#endif
