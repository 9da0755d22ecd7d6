// "c_star_small": the small bright lights that get stars. t_src = the
// picture, whose bright parts ("c_bright" mode 0 with p0.z) are the stars'
// light; aux1 = the blur of those, aux3 = people mask (flags.y); p0.y = ring
// distance in pixels.
// STAR_HALF: the stars shrunk to half size as "blur_down" halves them, each
// texel the mean of the 2 x 2 pixels around its centre (p1.xy picture
// pixels a texel apart); size stays the picture's.
// The ring's brightest and darkest are found on linear luma: the encoding
// keeps their order, so only those two are encoded.
float linear_at(vec2 uv) { return max(luma(textureLod(t_src, uv, 0.0).rgb), 0.0); }

// The ring's directions, folded at compile time.
#define D(i) vec2(cos(float(i) * PI / 4.0), sin(float(i) * PI / 4.0))
const vec2 kRing[8] = vec2[8](D(0), D(1), D(2), D(3), D(4), D(5), D(6), D(7));

vec4 star_at(vec2 uv) {
  vec4 p = textureLod(t_src, uv, 0.0);
  vec4 s = bright_of(p, 0.0, u.p0.z);
  vec3 bb = textureLod(t_aux1, uv, 0.0).rgb;
  float l = enc1(max(luma(p.rgb), 0.0));
  float people = u.flags.y > 0.5 ? 1.0 - smoothstep(0.03, 0.15, textureLod(t_aux3, uv, 0.0).r) : 1.0;
  vec3 light = max(s.rgb - bb * 0.6, vec3(0.0));
  // The ring only scales this light: where there is none, or people, the
  // star is 0 whatever the ring holds.
  int ring = people > 0.0 && max(max(light.r, light.g), light.b) > 0.0 ? 8 : 0;
  float hi = 0.0, lo = 1e30;
  for (int i = 0; i < ring; ++i) {
    float n = linear_at(uv + kRing[i] * u.p0.y * u.size.zw);
    hi = max(hi, n);
    lo = min(lo, n);
  }
  float most = enc1(hi), least = min(enc1(lo), 9.0);
  float even = 1.0 - smoothstep(0.4, 0.65, most - least) * (1.0 - smoothstep(0.12, 0.24, l - most));
  float lamp = max(smoothstep(0.06, 0.16, l - most), smoothstep(0.88, 0.95, l));
  return vec4(light * even * lamp * people, s.a);
}

vec4 fs_main(VsOut v) {
#ifdef STAR_HALF
  ivec2 hi = ivec2(u.size.xy) - 1;
  ivec2 p0 = ivec2(floor((floor(v.pos.xy) + 0.5) * u.p1.xy - 0.5));
  vec4 sum = vec4(0.0);
  for (int y = 0; y < 2; ++y) {
    int py = clamp(p0.y + y, 0, hi.y);
    for (int x = 0; x < 2; ++x)
      sum += star_at((vec2(clamp(p0.x + x, 0, hi.x), py) + 0.5) * u.size.zw);
  }
  return sum / 4.0;
#else
  return star_at(v.uv);
#endif
}
