// "ls_horizon": the old horizon from the sky map (source, flags.z): the row
// of a 48 x 64 grid where 99.5 % of the sky samples lie above; 0.5 without
// a map or without sky.
vec4 fs_main(VsOut v) {
  if (u.flags.z < 0.5) return vec4(vec3(0.5), 1.0);
  float rows[64];
  float total = 0.0;
  for (int y = 0; y < 64; ++y) {
    float n = 0.0;
    for (int x = 0; x < 48; ++x)
      if (textureLod(t_src, vec2((float(x) + 0.5) / 48.0, (float(y) + 0.5) / 64.0), 0.0).r > 0.5)
        n += 1.0;
    rows[y] = n;
    total += n;
  }
  float h = 1.0;
  if (total == 0.0) {
    h = 0.5;
  } else {
    float run = 0.0;
    for (int y = 0; y < 64; ++y) {
      run += rows[y];
      if (run >= 0.995 * total) {
        h = float(y + 1) / 64.0;
        break;
      }
    }
  }
  return vec4(vec3(h), 1.0);
}
