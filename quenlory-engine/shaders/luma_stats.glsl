// "luma_stats": the 1 %, 50 % and 99 % luma quantiles of a 64 x 48 sample
// grid in linear light (1 x 1 target).
vec4 fs_main(VsOut v) {
  float bins[128];
  for (int b = 0; b < 128; ++b) bins[b] = 0.0;
  for (int j = 0; j < 48; ++j)
    for (int i = 0; i < 64; ++i) {
      vec3 c = textureLod(t_src, vec2((float(i) + 0.5) / 64.0, (float(j) + 0.5) / 48.0), 0.0).rgb;
      float l = sat(enc1(luma(max(c, vec3(0.0)))));
      bins[min(int(floor(l * 128.0)), 127)] += 1.0;
    }
  vec3 targets = vec3(0.01, 0.5, 0.99) * 3072.0;
  vec3 q = vec3(0.0, 0.0, 1.0);
  bvec3 found = bvec3(false);
  float count = 0.0;
  for (int b = 0; b < 128; ++b) {
    float next = count + bins[b];
    for (int k = 0; k < 3; ++k)
      if (!found[k] && next >= targets[k]) {
        found[k] = true;
        q[k] = (float(b) + (targets[k] - count) / max(bins[b], 1.0)) / 128.0;
      }
    count = next;
  }
  return vec4(dec1(q.x), dec1(q.y), dec1(q.z), 1.0);
}
