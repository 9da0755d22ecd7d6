// "lab_mean": the mean OKLab colour of a 64 x 48 sample grid (1 x 1 target).
vec4 fs_main(VsOut v) {
  vec3 sum = vec3(0.0);
  for (int j = 0; j < 48; ++j)
    for (int i = 0; i < 64; ++i)
      sum += to_lab(max(textureLod(t_src, vec2((float(i) + 0.5) / 64.0, (float(j) + 0.5) / 48.0),
                                   0.0).rgb, vec3(0.0)));
  return vec4(sum / 3072.0, 1.0);
}
