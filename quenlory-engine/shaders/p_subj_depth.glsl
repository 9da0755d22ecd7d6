// "p_subj_depth": mean and spread of the depth (t_src) under the subject
// (aux1) from a 32 x 32 grid, into 1 x 1: (mean, 2.56 sd, 0, count / 1024).
vec4 fs_main(VsOut v) {
  vec3 hi = vec3(0.0), lo = vec3(0.0);  // count, sum, sum of squares
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      vec2 q = (vec2(x, y) + 0.5) / 32.0;
      float m = textureLod(t_aux1, q, 0.0).r, d = textureLod(t_src, q, 0.0).r;
      if (m >= 0.9) hi += vec3(1.0, d, d * d);
      if (m >= 0.35) lo += vec3(1.0, d, d * d);
    }
  vec3 s = hi.x >= 12.0 ? hi : lo;
  if (s.x < 2.0) return vec4(0.5, 0.6, 0.0, 0.0);
  float mean = s.y / s.x;
  float sd = sqrt(max(s.z / s.x - mean * mean, 0.0));
  return vec4(mean, max(0.01, 2.56 * sd), 0.0, s.x / 1024.0);
}
