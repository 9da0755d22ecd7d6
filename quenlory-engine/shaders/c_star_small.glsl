// "c_star_small": the small bright lights that get stars. t_src = bright
// parts, aux1 = their blur, aux2 = the picture, aux3 = people mask
// (flags.y); p0.y = ring distance in pixels.
float lum_at(vec2 uv) { return enc1(max(luma(textureLod(t_aux2, uv, 0.0).rgb), 0.0)); }

vec4 fs_main(VsOut v) {
  vec4 s = texture(t_src, v.uv);
  vec3 bb = texture(t_aux1, v.uv).rgb;
  float l = lum_at(v.uv);
  float most = 0.0, least = 9.0;
  for (int i = 0; i < 8; ++i) {
    float a = float(i) * PI / 4.0;
    float n = lum_at(v.uv + vec2(cos(a), sin(a)) * u.p0.y * u.size.zw);
    most = max(most, n);
    least = min(least, n);
  }
  float even = 1.0 - smoothstep(0.4, 0.65, most - least) * (1.0 - smoothstep(0.12, 0.24, l - most));
  float lamp = max(smoothstep(0.06, 0.16, l - most), smoothstep(0.88, 0.95, l));
  float people = u.flags.y > 0.5 ? 1.0 - smoothstep(0.03, 0.15, texture(t_aux3, v.uv).r) : 1.0;
  return vec4(max(s.rgb - bb * 0.6, vec3(0.0)) * even * lamp * people, s.a);
}
