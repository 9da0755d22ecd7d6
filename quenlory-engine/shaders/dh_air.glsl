// "dh_air": the haze colour from a 64 x 48 grid: the mean of the samples whose
// darkest channel is near the grid's largest, pulled a third of the way to grey.
vec3 dh_sample(int i, int j) {
  vec2 q = vec2((float(i) + 0.5) / 64.0, (float(j) + 0.5) / 48.0);
  return max(textureLod(t_src, q, 0.0).rgb, vec3(0.0));
}
vec4 fs_main(VsOut v) {
  float mx = 0.0;
  for (int j = 0; j < 48; ++j)
    for (int i = 0; i < 64; ++i) {
      vec3 c = dh_sample(i, j);
      mx = max(mx, min(c.r, min(c.g, c.b)));
    }
  float floor_ = mx * 0.97 - 0.005;
  vec3 sum = vec3(0.0);
  float n = 0.0;
  for (int j = 0; j < 48; ++j)
    for (int i = 0; i < 64; ++i) {
      vec3 c = dh_sample(i, j);
      if (min(c.r, min(c.g, c.b)) >= floor_) {
        sum += min(c, vec3(1.0));
        n += 1.0;
      }
    }
  vec3 a0 = max(sum / max(n, 1.0), vec3(0.05));
  float y = luma(a0);
  return vec4(vec3(y) + (a0 - vec3(y)) * 0.35, 1.0);
}
