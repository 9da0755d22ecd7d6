// "c_lab_stats": the Lab mean (texel 0) and deviation (texel 1) from the row
// sums of "c_lab_grid" (t_src): the picture's in row 0, the reference's in
// row 1.
vec4 fs_main(VsOut v) {
  ivec2 t = ivec2(v.pos.xy);
  vec3 sum = vec3(0.0), sq = vec3(0.0);
  for (int y = 0; y < 32; ++y) {
    sum += texelFetch(t_src, ivec2(y, 2 * t.y), 0).rgb;
    sq += texelFetch(t_src, ivec2(y, 2 * t.y + 1), 0).rgb;
  }
  vec3 mean = sum / 1024.0;
  if (t.x == 0) return vec4(mean, 1.0);
  return vec4(sqrt(max(sq / 1024.0 - mean * mean, vec3(0.0))), 1.0);
}
