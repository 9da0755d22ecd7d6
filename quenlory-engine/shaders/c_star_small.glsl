// "c_star_small": the small bright lights that get stars. t_src = the
// picture, whose bright parts ("c_bright" mode 0 with p0.z) are the stars'
// light; aux1 = the blur of those, aux3 = people mask (flags.y); p0.y = ring
// distance in pixels.
// The ring's brightest and darkest are found on linear luma: the encoding
// keeps their order, so only those two are encoded.
float linear_at(vec2 uv) { return max(luma(textureLod(t_src, uv, 0.0).rgb), 0.0); }

// The ring's directions, folded at compile time.
#define D(i) vec2(cos(float(i) * PI / 4.0), sin(float(i) * PI / 4.0))
const vec2 kRing[8] = vec2[8](D(0), D(1), D(2), D(3), D(4), D(5), D(6), D(7));

vec4 fs_main(VsOut v) {
  vec4 p = texture(t_src, v.uv);
  vec4 s = bright_of(p, 0.0, u.p0.z);
  vec3 bb = texture(t_aux1, v.uv).rgb;
  float l = enc1(max(luma(p.rgb), 0.0));
  float people = u.flags.y > 0.5 ? 1.0 - smoothstep(0.03, 0.15, texture(t_aux3, v.uv).r) : 1.0;
  vec3 light = max(s.rgb - bb * 0.6, vec3(0.0));
  // The ring only scales this light: where there is none, or people, the
  // star is 0 whatever the ring holds.
  int ring = people > 0.0 && max(max(light.r, light.g), light.b) > 0.0 ? 8 : 0;
  float hi = 0.0, lo = 1e30;
  for (int i = 0; i < ring; ++i) {
    float n = linear_at(v.uv + kRing[i] * u.p0.y * u.size.zw);
    hi = max(hi, n);
    lo = min(lo, n);
  }
  float most = enc1(hi), least = min(enc1(lo), 9.0);
  float even = 1.0 - smoothstep(0.4, 0.65, most - least) * (1.0 - smoothstep(0.12, 0.24, l - most));
  float lamp = max(smoothstep(0.06, 0.16, l - most), smoothstep(0.88, 0.95, l));
  return vec4(light * even * lamp * people, s.a);
}
