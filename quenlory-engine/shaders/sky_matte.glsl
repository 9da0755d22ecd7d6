// "sky_matte": the finished sky matte (matte, ripple, wet, depth) in one
// pass. The matte comes from where each seen colour (source, of the
// target's size) lies between the sky (aux1) and foreground (aux2)
// estimates, the sky map (aux3), its blur (aux4) and wide blur (aux5), the
// water (aux6 when flags.w) and gaps the map missed; p4.x how closely it
// follows the map. Fine structure against the sky (branches, wires, masts)
// from the seen colours' wide (aux7) and narrow (aux8) blurs is taken out
// of it inside the map, and it is held back where the depth says near.
// SKY_WET_FIT: aux6 holds the water map's guided coefficients, applied
// here to the seen colours' luma; with SKY_WET_CROP they cover the pixels
// p5.xy to p5.xy + p5.zw alone, and are 0 outside. SKY_NARROW_PAIRS: aux8 holds the narrow
// blur two rows a texel ("sky_narrow"). The narrow blur is read only where
// the map's blur is 0.5 or more, and need hold nothing elsewhere.
layout(binding = 4) uniform sampler2D t_aux4;
layout(binding = 5) uniform sampler2D t_aux5;
layout(binding = 6) uniform sampler2D t_aux6;
layout(binding = 7) uniform sampler2D t_aux7;
layout(binding = 8) uniform sampler2D t_aux8;

float miss(vec3 e, vec3 c) {
  return length(e - vec3(max(luma(e), 0.0) * 0.9 * smoothstep(0.86, 0.96, min(c.r, min(c.g, c.b)))));
}

// The matte before fine structure: (matte, map blur, wet, depth); g holds
// the map, its blur, its wide blur and the water.
vec4 matte(vec4 se, vec3 bb, vec3 ff, vec4 g) {
  vec3 c = se.rgb;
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

// Fine structure against the sky estimate bb, from the seen colour c and its
// wide (nb) and narrow blurs.
float thin(vec3 c, vec3 bb, vec3 nb, vec3 narrow) {
  vec3 db = c - bb, dn = c - nb;
  float dl = luma(dn);
  float dc = length(db - vec3(luma(db)));
  float dcn = length(dn - vec3(dl));
  float t = max(max(smoothstep(0.07, 0.2, -dl), smoothstep(0.06, 0.12, dc) * smoothstep(0.03, 0.08, dcn)),
                smoothstep(0.1, 0.22, dl) * smoothstep(0.1, 0.2, luma(db)));
  // Lighter than, or of another colour than, the sky behind.
  vec3 df = c - narrow;
  float cc = length(c - vec3(luma(c)));
  float cb = length(bb - vec3(luma(bb)));
  t = max(t, smoothstep(0.03, 0.08, length(df)) *
                 max(smoothstep(0.04, 0.1, luma(db)),
                     smoothstep(0.04, 0.09, dc) * smoothstep(1.0, 1.4, cc / (cb + 0.01))));
  return t;
}

// The water's ripple: the seen colour's luma l against its wide blur nb.
float ripple(float l, vec3 nb) { return clamp(l - luma(nb), -0.12, 0.12); }

vec4 fs_main(VsOut v) {
  vec4 se = texelFetch(t_src, ivec2(v.pos.xy), 0);
  vec3 bb = texture(t_aux1, v.uv).rgb;
  // The seen colour's encoded luma.
  float l = enc1(luma(dec3(se.rgb)));
#if defined(SKY_WET_FIT) && defined(SKY_WET_CROP)
  float wet = 0.0;
  vec2 at = v.pos.xy - u.p5.xy;
  if (u.flags.w > 0.5 && all(greaterThanEqual(at, vec2(0.0))) && all(lessThan(at, u.p5.zw))) {
    vec2 k = texture(t_aux6, at / u.p5.zw).xy;
    wet = sat(k.x * l + k.y);
  }
#elif defined(SKY_WET_FIT)
  vec2 k = texture(t_aux6, v.uv).xy;
  float wet = u.flags.w > 0.5 ? sat(k.x * l + k.y) : 0.0;
#else
  float wet = u.flags.w > 0.5 ? texture(t_aux6, v.uv).r : 0.0;
#endif
  vec4 g = vec4(texture(t_aux3, v.uv).r, texture(t_aux4, v.uv).r, texture(t_aux5, v.uv).r, wet);
  vec4 m = matte(se, bb, texture(t_aux2, v.uv).rgb, g);
  vec3 nb = texture(t_aux7, v.uv).rgb;
  // Fine structure counts only inside the map's blur, where alone the
  // narrow blur is read (and made).
  float th = 0.0;
  if (m.g >= 0.5) {
#ifdef SKY_NARROW_PAIRS
    ivec2 f = ivec2(v.pos.xy);
    vec4 k2 = texelFetch(t_aux8, ivec2(f.x, f.y >> 1), 0);
    vec2 mid = unpack2(k2.y);
    vec3 narrow = (f.y & 1) != 0 ? vec3(mid.y, unpack2(k2.z)) : vec3(unpack2(k2.x), mid.x);
#else
    vec3 narrow = texture(t_aux8, v.uv).rgb;
#endif
    th = thin(se.rgb, bb, nb, narrow);
  }
  float a = m.r * (1.0 - th * step(0.5, m.g));
  if (u.flags.z > 0.5) a *= smoothstep(0.55, 0.8, m.a + 0.4 * smoothstep(0.6, 0.95, m.g));
  return vec4(a, ripple(l, nb), m.b, m.a);
}
