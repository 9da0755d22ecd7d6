// "guide_tiles": for each tile of p0.z x p0.z pixels of a p0.x x p0.y
// picture, whether the map (t_src) varies where the tile's bilinear samples
// of it reach: 0 where every map texel they can read is exactly 0, or
// every one exactly 1; 1 elsewhere. A texel to spare on each side.
vec4 fs_main(VsOut v) {
  ivec2 t = ivec2(v.pos.xy);
  ivec2 n = textureSize(t_src, 0);
  vec2 scale = vec2(n) / u.p0.xy;
  vec2 first = vec2(t) * u.p0.z + 0.5;
  vec2 last = min(vec2(t + 1) * u.p0.z, u.p0.xy) - 0.5;
  ivec2 lo = clamp(ivec2(floor(first * scale - 0.5)) - 1, ivec2(0), n - 1);
  ivec2 hi = clamp(ivec2(floor(last * scale - 0.5)) + 2, ivec2(0), n - 1);
  float least = 1.0, most = 0.0;
  for (int y = lo.y; y <= hi.y; ++y)
    for (int x = lo.x; x <= hi.x; ++x) {
      float m = texelFetch(t_src, ivec2(x, y), 0).r;
      least = min(least, m);
      most = max(most, m);
    }
  return vec4(most <= 0.0 || least >= 1.0 ? 0.0 : 1.0, 0.0, 0.0, 1.0);
}
