// "c_star_rays": lines through every star; p0 = (rotation, beams, length in
// pixels, 0).
// C_RAYS_LINES: only the lines that aux1, "c_star_ray_lines" of the stars in
// blocks of p1.x texels, says may read a star: every sample of the others is 0.
vec4 fs_main(VsOut v) {
  int nb = int(clamp(floor(u.p0.y * 0.5 + 0.5), 1.0, 8.0));
  // 24 with p0.w 0: a bound the compiler cannot know keeps the taps a loop,
  // which llvmpipe runs faster than unrolled into 46 reads a line.
  int taps = 24 + int(u.p0.w);
  vec3 sum = vec3(0.0);
#ifdef C_RAYS_LINES
  // The same for the whole block: the loop runs once a line it holds.
  int lines = int(texelFetch(t_aux1, ivec2(v.pos.xy) / int(u.p1.x), 0).r) & ((1 << nb) - 1);
  while (lines != 0) {
    int k = findLSB(lines);
    lines &= lines - 1;
#else
  for (int k = 0; k < nb; ++k) {
#endif
    float a = u.p0.x + float(k) * PI / float(nb);
    vec2 d = vec2(cos(a), sin(a)) * u.p0.z * u.size.zw;
    // The 24th tap weighs 0.
    for (int i = 1; i < taps; ++i) {
      float fi = float(i) / 24.0;
      float w = (1.0 - fi) * (1.0 - fi);
      sum += w * (textureLod(t_src, v.uv + d * fi, 0.0).rgb + textureLod(t_src, v.uv - d * fi, 0.0).rgb);
    }
  }
  return vec4(sum / 12.0, 1.0);
}
