// "ls_air": the haze colour from the brightest of a 32 x 24 sample grid.
vec4 fs_main(VsOut v) {
  float mx = -1e9;
  for (int j = 0; j < 24; ++j)
    for (int i = 0; i < 32; ++i) {
      vec3 c = textureLod(t_src, vec2((float(i) + 0.5) / 32.0, (float(j) + 0.5) / 24.0), 0.0).rgb;
      mx = max(mx, min(c.r, min(c.g, c.b)));
    }
  vec3 sum = vec3(0.0);
  float n = 0.0;
  for (int j = 0; j < 24; ++j)
    for (int i = 0; i < 32; ++i) {
      vec3 c = textureLod(t_src, vec2((float(i) + 0.5) / 32.0, (float(j) + 0.5) / 24.0), 0.0).rgb;
      if (min(c.r, min(c.g, c.b)) >= mx - 0.03) {
        sum += clamp(c, vec3(0.0), vec3(1.0));
        n += 1.0;
      }
    }
  vec3 air = max(sum / max(n, 1.0), vec3(0.05));
  float m = max(max(air.r, max(air.g, air.b)), 0.05);
  return vec4(0.75 + (air / m * 0.8 - 0.75) * 0.5, 1.0);
}
