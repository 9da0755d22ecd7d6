// "c_star_small": the small bright lights that get stars. t_src = the
// picture, whose bright parts ("c_bright" mode 0 with p0.z) are the stars'
// light; aux1 = the blur of those, aux3 = people mask (flags.y); p0.y = ring
// distance in pixels.
// STAR_HALF: the stars shrunk to half size as "blur_down" halves them, each
// texel the mean of the 2 x 2 pixels around its centre (p1.xy picture
// pixels a texel apart); size stays the picture's. STAR_LUMAS (with
// STAR_HALF): the ring's lumas read from aux2, "c_star_lumas" of the
// picture moved by p1.z pixels, four reads a ring point instead of nine.
// STAR_NO_PEOPLE: no people mask (flags.y 0), without reading aux3.
// The ring's brightest and darkest are found on linear luma: the encoding
// keeps their order, so only those two are encoded. Its points are read
// bilinearly by hand from the pixels' lumas, the picture's edge pixels
// repeating outside it: the 2 x 2 pixels of a half-size texel share them.

// The ring's directions, folded at compile time.
#define D(i) vec2(cos(float(i) * PI / 4.0), sin(float(i) * PI / 4.0))
const vec2 kRing[8] = vec2[8](D(0), D(1), D(2), D(3), D(4), D(5), D(6), D(7));

float luma_of(ivec2 q) { return luma(texelFetch(t_src, q, 0).rgb); }

// What a pixel gives a star whatever its ring holds: its light above the
// blur of the bright parts, its people weight, its encoded luma and alpha.
struct Lamp {
  vec3 light;
  float people, l, alpha;
};

Lamp lamp_of(ivec2 q) {
  vec2 uv = (vec2(q) + 0.5) * u.size.zw;
  vec4 p = texelFetch(t_src, q, 0);
  vec4 s = bright_of(p, 0.0, u.p0.z);
  vec3 bb = textureLod(t_aux1, uv, 0.0).rgb;
  Lamp m;
  m.l = enc1(max(luma(p.rgb), 0.0));
#ifdef STAR_NO_PEOPLE
  m.people = 1.0;
#else
  m.people = u.flags.y > 0.5 ? 1.0 - smoothstep(0.03, 0.15, textureLod(t_aux3, uv, 0.0).r) : 1.0;
#endif
  m.light = max(s.rgb - bb * 0.6, vec3(0.0));
  m.alpha = s.a;
  return m;
}

// The ring only scales the light: where there is none, or people, the star
// is 0 whatever the ring holds.
bool needs_ring(Lamp m) { return m.people > 0.0 && max(max(m.light.r, m.light.g), m.light.b) > 0.0; }

// The star of a pixel whose ring's largest and smallest linear luma are hi
// and lo.
vec4 star_of(Lamp m, float hi, float lo) {
  float most = enc1(hi), least = min(enc1(lo), 9.0);
  float even = 1.0 - smoothstep(0.4, 0.65, most - least) * (1.0 - smoothstep(0.12, 0.24, m.l - most));
  float lamp = max(smoothstep(0.06, 0.16, m.l - most), smoothstep(0.88, 0.95, m.l));
  return vec4(m.light * even * lamp * m.people, m.alpha);
}

// The ring point i of a pixel: its whole-pixel offset and the fraction beyond.
ivec2 ring_step(int i, out vec2 f) {
  vec2 r = kRing[i] * u.p0.y;
  vec2 whole = floor(r);
  f = r - whole;
  return ivec2(whole);
}

#ifdef STAR_LUMAS
// Of four in a row, the first, second and (d 1) third or (d 0) second from
// the (k 1) second or (k 0) first on.
vec3 three_of(vec4 r, bool k, bool d) {
  vec3 lo = vec3(r.x, r.y, d ? r.z : r.y), hi = vec3(r.y, r.z, d ? r.w : r.z);
  return k ? hi : lo;
}

// The 3 x 3 lumas at columns c.x, c.x + 1, c.x + 1 + d.x and rows likewise
// (c in pixels of the picture moved as "c_star_lumas" moves them, d 0 or 1)
// from the 4 x 4 pixels of the four texels of aux2 around them.
void ring_lumas(ivec2 c, ivec2 d, out vec3 rows[3]) {
  ivec2 t = c >> 1;
  bvec2 k = equal(c & 1, ivec2(1)), e = equal(d, ivec2(1));
  vec4 t00 = texelFetch(t_aux2, t, 0), t10 = texelFetch(t_aux2, t + ivec2(1, 0), 0);
  vec4 t01 = texelFetch(t_aux2, t + ivec2(0, 1), 0), t11 = texelFetch(t_aux2, t + 1, 0);
  vec4 w0 = vec4(t00.xy, t10.xy), w1 = vec4(t00.zw, t10.zw);
  vec4 w2 = vec4(t01.xy, t11.xy), w3 = vec4(t01.zw, t11.zw);
  vec4 r0 = k.y ? w1 : w0, r1 = k.y ? w2 : w1;
  vec4 r2 = k.y ? (e.y ? w3 : w2) : (e.y ? w2 : w1);
  rows[0] = three_of(r0, k.x, e.x);
  rows[1] = three_of(r1, k.x, e.x);
  rows[2] = three_of(r2, k.x, e.x);
}
#endif

#ifdef STAR_HALF
vec4 fs_main(VsOut v) {
  ivec2 hi = ivec2(u.size.xy) - 1;
  ivec2 p0 = ivec2(floor((floor(v.pos.xy) + 0.5) * u.p1.xy - 0.5));
  // The first and second column and row of the 2 x 2 pixels (one and the
  // same at the picture's edge).
  ivec2 a = clamp(p0, ivec2(0), hi), b = clamp(p0 + 1, ivec2(0), hi);
  Lamp m00 = lamp_of(a), m10 = lamp_of(ivec2(b.x, a.y));
  Lamp m01 = lamp_of(ivec2(a.x, b.y)), m11 = lamp_of(b);
  int ring = needs_ring(m00) || needs_ring(m10) || needs_ring(m01) || needs_ring(m11) ? 8 : 0;
  bool same_x = b.x == a.x, same_y = b.y == a.y;
  vec4 most = vec4(0.0), least = vec4(1e30);
  for (int i = 0; i < ring; ++i) {
    vec2 f;
    ivec2 o = ring_step(i, f);
    // The 3 x 3 pixels the four points read.
    vec3 rows[3];
#ifdef STAR_LUMAS
    ring_lumas(a + o + int(u.p1.z), b - a, rows);
#else
    ivec3 cx = clamp(ivec3(a.x, a.x + 1, b.x + 1) + o.x, 0, hi.x);
    ivec3 cy = clamp(ivec3(a.y, a.y + 1, b.y + 1) + o.y, 0, hi.y);
    for (int r = 0; r < 3; ++r)
      rows[r] = vec3(luma_of(ivec2(cx.x, cy[r])), luma_of(ivec2(cx.y, cy[r])),
                     luma_of(ivec2(cx.z, cy[r])));
#endif
    // Across for the first and second column, then down.
    vec3 ha, hb;
    for (int r = 0; r < 3; ++r) {
      ha[r] = mix(rows[r].x, rows[r].y, f.x);
      hb[r] = mix(same_x ? rows[r].x : rows[r].y, rows[r].z, f.x);
    }
    vec4 n = vec4(mix(ha.x, ha.y, f.y), mix(hb.x, hb.y, f.y),
                  mix(same_y ? ha.x : ha.y, ha.z, f.y), mix(same_y ? hb.x : hb.y, hb.z, f.y));
    n = max(n, vec4(0.0));
    most = max(most, n);
    least = min(least, n);
  }
  return (star_of(m00, most.x, least.x) + star_of(m10, most.y, least.y) +
          star_of(m01, most.z, least.z) + star_of(m11, most.w, least.w)) /
         4.0;
}
#else
vec4 fs_main(VsOut v) {
  ivec2 hi = ivec2(u.size.xy) - 1;
  ivec2 q = ivec2(v.pos.xy);
  Lamp m = lamp_of(q);
  float most = 0.0, least = 1e30;
  for (int i = 0; i < (needs_ring(m) ? 8 : 0); ++i) {
    vec2 f;
    ivec2 o = q + ring_step(i, f);
    ivec2 c0 = clamp(o, ivec2(0), hi), c1 = clamp(o + 1, ivec2(0), hi);
    float n = mix(mix(luma_of(c0), luma_of(ivec2(c1.x, c0.y)), f.x),
                  mix(luma_of(ivec2(c0.x, c1.y)), luma_of(c1), f.x), f.y);
    n = max(n, 0.0);
    most = max(most, n);
    least = min(least, n);
  }
  return star_of(m, most, least);
}
#endif
